import QtQuick
import Velmoran

// Tappable words inside a line of text.
Text {
    id: link

    signal clicked()

    color: "#E53935"
    font.pixelSize: 13

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
