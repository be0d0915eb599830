import QtQuick
import QtQuick.Layouts
import Velmoran

// The two-pane login layout: e-mail sign-in on the left, QR sign-in embedded on the right.
Row {
    id: layout

    required property LoginController controller
    readonly property Item emailField: emailField
    readonly property Item codeField: codeLoader.item
    readonly property Item mainButton: mainButton

    Flickable {
        id: left
        width: (layout.width - 1) / 2
        height: layout.height
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(left.width - 96, 440)
            x: (left.width - width) / 2
            y: Math.max(32, (left.height - implicitHeight) / 2)
            spacing: 0

            RowLayout {
                spacing: 14
                AppLogo { size: 48 }
                Column {
                    Text { text: "Velmoran"; color: "white"; font.pixelSize: 22; font.weight: Font.Bold }
                    Text { text: "Всегда на связи!"; color: "#9E9E9E"; font.pixelSize: 13 }
                }
            }

            Text {
                Layout.topMargin: 32
                text: "Войти по Email"
                color: "white"
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }

            TvField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: "Email"
                glyph: "\ue0be"
                editable: !controller.codeSent
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: controller.email
                Connections {
                    target: emailField.input
                    function onTextEdited() { controller.email = emailField.input.text }
                }
            }

            Text {
                objectName: "sentToLine"
                visible: controller.codeSent
                Layout.fillWidth: true
                Layout.topMargin: 14
                text: "Код отправлен на " + controller.sentTo
                color: "#9E9E9E"
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }

            Loader {
                id: codeLoader
                visible: controller.codeSent
                active: controller.codeSent
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                Layout.topMargin: 10
                sourceComponent: TvField {
                    id: codeField
                    objectName: "codeField"
                    label: "Код из письма"
                    glyph: "\ue897"
                    maxLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    autoFocus: true
                    text: controller.code
                    // Reaching six characters does not check the code in this layout.
                    submit: () => controller.submitCode()
                    Connections {
                        target: codeField.input
                        function onTextEdited() { controller.code = codeField.input.text }
                    }
                }
            }

            RowLayout {
                visible: controller.codeSent
                Layout.fillWidth: true
                Layout.topMargin: 6
                TvTextButton {
                    objectName: "changeEmail"
                    label: "Изменить email"
                    onClicked: controller.changeEmail()
                }
                Item { Layout.fillWidth: true }
                TvTextButton {
                    objectName: "resendButton"
                    label: controller.resendLabel
                    active: controller.canResend
                    accent: "#E53935"
                    onClicked: controller.resend()
                }
            }

            Text {
                objectName: "errorText"
                visible: controller.errorText !== ""
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: controller.errorText
                color: "#E53935"
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }

            TvButton {
                id: mainButton
                objectName: "mainButton"
                Layout.fillWidth: true
                Layout.topMargin: 20
                label: controller.codeSent ? "Войти" : "Получить код"
                busy: controller.busy
                onClicked: {
                    if (controller.codeSent)
                        controller.submitCode()
                    else
                        controller.sendCode()
                }
            }
        }
    }

    Rectangle {
        width: 1
        height: layout.height
        color: "#2C2C2C"
    }

    Item {
        width: (layout.width - 1) / 2
        height: layout.height

        QrLoginContent {
            objectName: "embeddedQr"
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 440)
            embedded: true
        }
    }
}
