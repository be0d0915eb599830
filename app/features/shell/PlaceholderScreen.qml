import QtQuick

// Stands in for a screen that this build does not have yet: its title only.
Item {
    property string title

    Text {
        anchors.centerIn: parent
        text: parent.title
        color: "white"
        font.pixelSize: 22
        font.weight: Font.DemiBold
    }
}
