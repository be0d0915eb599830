import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// Route "/qr-confirm/:token": this signed-in device lets the device that shows the QR code in,
// once the account holder approves. Every way out goes to "/".
FocusScope {
    id: screen

    property string token
    readonly property QrConfirmController controller: confirm

    signal home()

    focus: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape) {
            screen.home()
            event.accepted = true
        }
    }

    QrConfirmController {
        id: confirm
        token: screen.token
    }

    Rectangle {
        anchors.fill: parent
        color: "#121212"
    }

    Item {
        id: titleBar
        width: parent.width
        height: 56

        ToolButton {
            objectName: "closeButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue5cd"
            font.family: Icons.filled
            font.pixelSize: 24
            onClicked: screen.home()
        }
        Text {
            anchors.centerIn: parent
            text: "QR авторизация"
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }

    ColumnLayout {
        objectName: "approvalArea"
        visible: confirm.awaitingApproval
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 88
            height: 88
            radius: 44
            color: Qt.rgba(0.898, 0.224, 0.208, 0.15)
            AuthGlyph { anchors.centerIn: parent; glyph: "\uef6b"; size: 44; color: "#E53935" }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: "Разрешить вход?"
            color: "white"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: "Другое устройство получит доступ к вашему аккаунту. Подтверждайте, только если " +
                  "вы сами отсканировали этот QR-код."
            color: "#BDBDBD"
            font.pixelSize: 15
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        PrimaryButton {
            objectName: "approveButton"
            Layout.fillWidth: true
            Layout.topMargin: 28
            label: "Разрешить"
            onClicked: confirm.confirm()
        }
        Button {
            objectName: "declineButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "Отмена"
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: "#9E9E9E"
            onClicked: screen.home()
        }
    }

    BusyIndicator {
        objectName: "spinner"
        anchors.centerIn: parent
        visible: confirm.loading
        running: confirm.loading
    }

    ColumnLayout {
        objectName: "successArea"
        visible: !confirm.loading && confirm.confirmed
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 88
            height: 88
            radius: 44
            color: Qt.rgba(0.298, 0.686, 0.314, 0.18)
            AuthGlyph { anchors.centerIn: parent; glyph: "\ue5ca"; size: 48; color: "#4CAF50" }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: "Устройство добавлено!"
            color: "white"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "messageText"
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: confirm.message
            color: "#BDBDBD"
            font.pixelSize: 15
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "subscriptionText"
            visible: confirm.subscriptionLine !== ""
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: confirm.subscriptionLine
            color: "#4CAF50"
            font.pixelSize: 15
            horizontalAlignment: Text.AlignHCenter
        }
        PrimaryButton {
            objectName: "doneButton"
            Layout.fillWidth: true
            Layout.topMargin: 28
            label: "Готово"
            onClicked: screen.home()
        }
    }

    ColumnLayout {
        objectName: "failureArea"
        visible: !confirm.awaitingApproval && !confirm.loading && !confirm.confirmed
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 0

        AuthGlyph { Layout.alignment: Qt.AlignHCenter; glyph: "\ue000"; size: 64; color: "#E53935" }
        Text {
            objectName: "errorText"
            Layout.fillWidth: true
            Layout.topMargin: 14
            text: confirm.errorText
            color: "white"
            font.pixelSize: 16
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            objectName: "backButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: "Назад"
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: "#E53935"
            onClicked: screen.home()
        }
    }
}
