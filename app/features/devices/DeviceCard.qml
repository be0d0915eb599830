import QtQuick
import QtQuick.Controls
import Velmoran

// One registered device: platform tile, name, last sign-in and the delete button.
Rectangle {
    id: card

    // A row of DevicesController.devices.
    property var device: ({})

    signal deleteRequested()

    readonly property string iconGlyph: {
        switch (device.icon) {
        case "iphone": return "\ue325"
        case "windows": return "\ue31f"
        default: return "\ue324"
        }
    }

    implicitHeight: 72
    radius: 14
    color: "#161616"
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.06)

    Rectangle {
        id: tile
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        radius: 12
        color: Qt.rgba(0.898, 0.224, 0.208, 0.12)
        AuthGlyph {
            objectName: "platformIcon"
            anchors.centerIn: parent
            glyph: card.iconGlyph
            size: 24
            color: "#E53935"
        }
    }

    Column {
        anchors.left: tile.right
        anchors.leftMargin: 14
        anchors.right: deleteButton.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            objectName: "deviceName"
            width: parent.width
            text: card.device.name || ""
            color: "white"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            objectName: "lastSeen"
            width: parent.width
            text: "Последний вход: " + (card.device.lastSeen || "")
            color: "#9E9E9E"
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }

    ToolButton {
        id: deleteButton
        objectName: "deleteButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: "\ue872"
        font.family: Icons.filled
        font.pixelSize: 22
        palette.buttonText: "#9E9E9E"
        contentItem: Text {
            text: deleteButton.text
            font: deleteButton.font
            color: "#9E9E9E"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: card.deleteRequested()
    }
}
