import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// Redeems a share link from another device of the account: explains what happens and, on
// "Подключиться", adds this installation to that account and signs in.
Rectangle {
    id: screen

    property string token
    // The screen's controller; tests hand in their own.
    property QtObject controller: ownController

    signal navigate(string location)

    color: "#080808"

    JoinController {
        id: ownController
        token: screen.token
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 80
            height: 80
            radius: 40
            color: Qt.rgba(0.898, 0.224, 0.208, 0.10)
            AuthGlyph { anchors.centerIn: parent; glyph: "\ue157"; size: 40; color: "#E53935" }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 24
            text: "Подключиться к аккаунту"
            color: "white"
            font.pixelSize: 22
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: "Вы будете добавлены как новое устройство к существующему аккаунту."
            color: "#9E9E9E"
            font.pixelSize: 14
            lineHeight: 1.5
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Rectangle {
            objectName: "errorBox"
            visible: screen.controller.error !== ""
            Layout.fillWidth: true
            Layout.topMargin: 24
            implicitHeight: errorRow.implicitHeight + 24
            radius: 12
            color: Qt.rgba(0.898, 0.224, 0.208, 0.10)
            border.width: 1
            border.color: Qt.rgba(0.898, 0.224, 0.208, 0.30)
            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                AuthGlyph { Layout.alignment: Qt.AlignTop; glyph: "\ue000"; size: 18; color: "#E53935" }
                Text {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: screen.controller.error
                    color: "#E53935"
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }

        PrimaryButton {
            objectName: "joinButton"
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.preferredHeight: 52
            label: "Подключиться"
            busy: screen.controller.loading
            onClicked: screen.controller.join()
        }

        Button {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "Отмена"
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: "#9E9E9E"
            onClicked: screen.navigate("/login")
        }
    }
}
