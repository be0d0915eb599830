import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmoran

// The warning two days and one day before the subscription ends.
Popup {
    id: dialog

    property int daysLeft: 2
    readonly property color tint: daysLeft === 1 ? "#E53935" : "#FF9800"

    signal renew()

    anchors.centerIn: Overlay.overlay
    width: 320
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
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
            color: Qt.rgba(dialog.tint.r, dialog.tint.g, dialog.tint.b, 0.18)

            Text {
                anchors.centerIn: parent
                text: dialog.daysLeft === 1 ? "\ue002" : "\ue192"
                font.family: Icons.filled
                font.pixelSize: 32
                color: dialog.tint
            }
        }

        Text {
            objectName: "warningTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: dialog.daysLeft === 1 ? "Последний день подписки" : "Осталось 2 дня подписки"
            color: "white"
            font.pixelSize: 19
            font.bold: true
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.daysLeft === 1
                  ? "Сегодня истекает ваша подписка. Продлите чтобы не потерять доступ."
                  : "Через 2 дня истечёт подписка. Продлите заранее."
            color: "#B0B0B0"
            font.pixelSize: 14
        }

        Row {
            width: parent.width
            spacing: 12

            Button {
                width: (parent.width - 12) / 2
                text: "Закрыть"
                flat: true
                onClicked: dialog.close()
                background: Rectangle {
                    radius: 10
                    color: "transparent"
                    border.width: 1
                    border.color: "#606060"
                }
            }

            Button {
                objectName: "warningRenew"
                width: (parent.width - 12) / 2
                text: "Продлить"
                highlighted: true
                Material.background: dialog.tint
                onClicked: {
                    dialog.close()
                    dialog.renew()
                }
            }
        }
    }
}
