import QtQuick
import QtQuick.Controls
import Velmoran

// One legal document over the registration screen: its title and its scrollable text.
Rectangle {
    id: page

    property string title
    property string body

    signal closed()

    color: "#121212"

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape) {
            page.closed()
            event.accepted = true
        }
    }

    MouseArea { anchors.fill: parent } // nothing below takes taps while the page is shown

    Item {
        id: bar
        width: parent.width
        height: 56
        ToolButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue5c4"
            font.family: Icons.filled
            font.pixelSize: 24
            onClicked: page.closed()
        }
        Text {
            objectName: "titleText"
            anchors.centerIn: parent
            width: parent.width - 112
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            elide: Text.ElideRight
            text: page.title
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: bodyText.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Text {
            id: bodyText
            objectName: "bodyText"
            x: 20
            y: 8
            width: parent.width - 40
            text: page.body
            color: "#E0E0E0"
            font.pixelSize: 15
            lineHeight: 1.3
            wrapMode: Text.Wrap
        }
    }
}
