import QtQuick
import Velmoran

// A small grey circle with a question mark.
Rectangle {
    id: mark

    signal clicked()

    objectName: "helpMark"
    width: 18
    height: 18
    radius: 9
    color: "#2E2E2E"

    SettingsGlyph {
        anchors.centerIn: parent
        glyph: "\ue8fd"
        size: 14
        color: "#9E9E9E"
    }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -8
        onClicked: mark.clicked()
    }
}
