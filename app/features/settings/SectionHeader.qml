import QtQuick
import Velmoran

// A grey section title, with a question mark that opens its help text when one is given.
Row {
    id: header

    property string title
    property string tooltip: ""

    signal helpRequested(string text)

    spacing: 8
    height: 40
    topPadding: 16

    Text {
        text: header.title
        color: "#9E9E9E"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        anchors.verticalCenter: help.visible ? help.verticalCenter : undefined
    }

    HelpMark {
        id: help
        visible: header.tooltip !== ""
        onClicked: header.helpRequested(header.tooltip)
    }
}
