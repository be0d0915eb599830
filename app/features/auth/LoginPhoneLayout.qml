import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// The single-column login layout.
Flickable {
    id: layout

    required property LoginController controller
    property alias emailField: emailField
    readonly property Item codeField: codeLoader.item

    signal qrRequested()

    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 48)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    function codeEdited(text) {
        controller.code = text
        // Pasting or typing the sixth character checks the code at once.
        if (text.length === 6 && !controller.busy) {
            codeField.input.focus = false
            controller.submitCode()
        }
    }

    ColumnLayout {
        id: column
        width: Math.min(layout.width - 48, 420)
        x: (layout.width - width) / 2
        y: Math.max(24, (layout.height - implicitHeight) / 2)
        spacing: 0

        AppLogo {
            Layout.alignment: Qt.AlignHCenter
            size: 88
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            text: "Velmoran"
            color: "white"
            font.pixelSize: 30
            font.weight: Font.Bold
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            text: "Всегда на связи!"
            color: "#9E9E9E"
            font.pixelSize: 15
        }

        AuthTextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            Layout.topMargin: 36
            label: "Email"
            glyph: "\ue0be"
            editable: !controller.codeSent
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: controller.email
            onSubmitted: controller.submitEmail()
            onEdited: (value) => controller.email = value
        }

        Text {
            objectName: "sentToLine"
            visible: controller.codeSent
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: "Код отправлен на " + controller.sentTo
            color: "#9E9E9E"
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }

        RowLayout {
            visible: controller.codeSent
            Layout.fillWidth: true
            Layout.topMargin: 10
            spacing: 10

            Loader {
                id: codeLoader
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                active: controller.codeSent
                sourceComponent: AuthTextField {
                    objectName: "codeField"
                    label: "Код из письма"
                    glyph: "\ue897"
                    maxLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    autoFocus: true
                    text: controller.code
                    onSubmitted: controller.submitCode()
                    onEdited: (value) => layout.codeEdited(value)
                }
            }

            Rectangle {
                objectName: "arrowButton"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 60
                radius: 14
                color: controller.busy ? "#7A2422" : "#E53935"

                AuthGlyph {
                    anchors.centerIn: parent
                    visible: !controller.busy
                    glyph: "\ue5c8"
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 26
                    height: 26
                    visible: controller.busy
                    running: controller.busy
                    Material.accent: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !controller.busy
                    onClicked: controller.submitCode()
                }
            }
        }

        RowLayout {
            visible: controller.codeSent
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
                    onClicked: controller.changeEmail()
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "resendButton"
                text: controller.resendLabel
                color: controller.canResend ? "#E53935" : "#757575"
                font.pixelSize: 14
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    enabled: controller.canResend
                    onClicked: controller.resend()
                }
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
            horizontalAlignment: Text.AlignHCenter
        }

        PrimaryButton {
            objectName: "getCodeButton"
            visible: !controller.codeSent
            Layout.fillWidth: true
            Layout.topMargin: 20
            label: "Получить код"
            trailingGlyph: "\ue5c8"
            busy: controller.busy
            onClicked: controller.sendCode()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 28
            spacing: 12
            Rectangle { Layout.fillWidth: true; height: 1; color: "#333333" }
            Text { text: "или"; color: "#757575"; font.pixelSize: 13 }
            Rectangle { Layout.fillWidth: true; height: 1; color: "#333333" }
        }

        Rectangle {
            objectName: "qrTile"
            Layout.fillWidth: true
            Layout.topMargin: 24
            implicitHeight: 72
            radius: 14
            color: qrArea.pressed ? "#262626" : "#1E1E1E"
            border.width: 1
            border.color: "#2C2C2C"

            Rectangle {
                id: qrBadge
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 12
                color: Qt.rgba(0.898, 0.224, 0.208, 0.15)
                AuthGlyph {
                    anchors.centerIn: parent
                    glyph: "\uef6b"
                    color: "#E53935"
                }
            }
            Column {
                anchors.left: qrBadge.right
                anchors.leftMargin: 14
                anchors.right: chevron.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text { text: "Войти по QR-коду"; color: "white"; font.pixelSize: 16; font.weight: Font.DemiBold }
                Text { text: "Быстрое сканирование для входа"; color: "#9E9E9E"; font.pixelSize: 13 }
            }
            AuthGlyph {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue5cc"
                color: "#757575"
            }
            MouseArea {
                id: qrArea
                anchors.fill: parent
                onClicked: layout.qrRequested()
            }
        }

        LegalFooter {
            objectName: "legalFooter"
            Layout.fillWidth: true
            Layout.topMargin: 28
            controller: layout.controller
        }
    }
}
