import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// Route "/bind-email": attaches an e-mail address to the signed-in account by a one-time code.
FocusScope {
    id: screen

    readonly property BindEmailController controller: binding
    readonly property Item emailField: emailField
    readonly property Item codeField: codeLoader.item

    // Bound, or skipped: the user goes on to "/".
    signal finished()

    focus: true

    BindEmailController {
        id: binding
        onBound: screen.finished()
    }

    Rectangle {
        anchors.fill: parent
        color: "#121212"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 420)
            x: (parent.width - width) / 2
            y: Math.max(24, (parent.height - implicitHeight) / 3)
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 72
                height: 72
                radius: 36
                color: Qt.rgba(0.898, 0.224, 0.208, 0.15)
                AuthGlyph { anchors.centerIn: parent; glyph: "\ue0be"; size: 36; color: "#E53935" }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 18
                text: "Привяжите email"
                color: "white"
                font.pixelSize: 26
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Нужен для восстановления доступа и входа без Telegram."
                color: "#9E9E9E"
                font.pixelSize: 15
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }

            AuthTextField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                Layout.topMargin: 28
                label: "Email"
                glyph: "\ue0be"
                editable: !binding.codeSent
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: binding.email
                onEdited: (value) => binding.email = value
            }

            Text {
                objectName: "sentToLine"
                visible: binding.codeSent
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: "Код отправлен на " + binding.sentTo
                color: "#9E9E9E"
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }

            Loader {
                id: codeLoader
                visible: binding.codeSent
                active: binding.codeSent
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                Layout.topMargin: 10
                sourceComponent: AuthTextField {
                    objectName: "codeField"
                    label: "Код из письма"
                    glyph: "\ue897"
                    maxLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    autoFocus: true
                    text: binding.code
                    onEdited: (value) => binding.code = value
                    onSubmitted: binding.submitCode()
                }
            }

            RowLayout {
                visible: binding.codeSent
                Layout.fillWidth: true
                Layout.topMargin: 6
                Text {
                    objectName: "changeEmail"
                    text: "Изменить email"
                    color: "#9E9E9E"
                    font.pixelSize: 14
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        onClicked: binding.changeEmail()
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "resendButton"
                    text: binding.resendLabel
                    color: binding.canResend ? "#E53935" : "#757575"
                    font.pixelSize: 14
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        enabled: binding.canResend
                        onClicked: binding.resend()
                    }
                }
            }

            Text {
                objectName: "errorText"
                visible: binding.errorText !== ""
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: binding.errorText
                color: "#E53935"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }

            PrimaryButton {
                objectName: "mainButton"
                Layout.fillWidth: true
                Layout.topMargin: 20
                label: binding.codeSent ? "Подтвердить" : "Получить код"
                busy: binding.busy
                onClicked: binding.mainAction()
            }

            Button {
                objectName: "skipButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                text: "Пропустить пока"
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: "#9E9E9E"
                onClicked: screen.finished()
            }
        }
    }
}
