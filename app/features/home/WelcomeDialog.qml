import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmoran

// The free-trial welcome; only its button closes it.
Popup {
    id: dialog

    anchors.centerIn: Overlay.overlay
    width: 320
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24

    background: Rectangle {
        radius: 20
        color: "#1C1C1E"
    }

    contentItem: Column {
        spacing: 14

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(0x4C / 255, 0xAF / 255, 0x50 / 255, 0.18)

            Text {
                anchors.centerIn: parent
                text: "\ue8f6"
                font.family: Icons.filled
                font.pixelSize: 32
                color: "#4CAF50"
            }
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Добро пожаловать!"
            color: "white"
            font.pixelSize: 20
            font.bold: true
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "В подарок за регистрацию — 3 дня бесплатного доступа к Velmoran VPN."
            color: "#B0B0B0"
            font.pixelSize: 14
        }

        Button {
            objectName: "welcomeThanks"
            width: parent.width
            text: "Спасибо!"
            highlighted: true
            Material.accent: "#4CAF50"
            Material.background: "#4CAF50"
            onClicked: dialog.close()
        }
    }
}
