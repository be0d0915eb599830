import QtQuick
import QtQuick.Controls
import Velmoran

// A help text over a dark barrier, closed by "Понятно".
Popup {
    id: dialog

    property string text

    function showText(value) {
        text = value
        open()
    }

    modal: true
    dim: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 320, 400)
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }

    background: Rectangle {
        radius: 20
        color: "#1E1E1E"
    }

    contentItem: Column {
        spacing: 16

        Text {
            objectName: "helpText"
            width: parent.width
            text: dialog.text
            color: "white"
            font.pixelSize: 14
            lineHeight: 1.5
            wrapMode: Text.Wrap
        }

        Item {
            width: parent.width
            height: 40

            Text {
                objectName: "helpClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Понятно"
                color: "#E53935"
                font.pixelSize: 15
                font.weight: Font.DemiBold

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: dialog.close()
                }
            }
        }
    }
}
