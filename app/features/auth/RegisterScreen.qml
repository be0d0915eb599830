import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// Route "/register": a new account with name, e-mail and password, after consent to the two
// documents. Busy look and error follow the session state.
FocusScope {
    id: screen

    readonly property RegisterController controller: registration
    property bool passwordHidden: true
    property alias consent: consentBox.checked
    property alias nameText: nameField.text
    property alias emailText: emailField.text
    property alias passwordText: passwordField.text
    readonly property alias message: floating
    readonly property Item documentPage: documentLoader.item

    signal signedUp()
    signal loginRequested()

    function submit() {
        registration.submit(nameField.text, emailField.text, passwordField.text, consentBox.checked)
    }

    property string documentTitle
    property string documentBody

    function openDocument(title, body) {
        documentTitle = title
        documentBody = body
        documentLoader.active = true
    }

    focus: true

    RegisterController {
        id: registration
        onConsentMissing: floating.show("Примите условия использования")
        onRegistered: screen.signedUp()
    }

    LegalDocuments { id: documents }

    Rectangle {
        anchors.fill: parent
        color: "#121212"
    }

    Text {
        id: titleBar
        width: parent.width
        height: 56
        text: "Регистрация"
        color: "white"
        font.pixelSize: 18
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Flickable {
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 420)
            x: (parent.width - width) / 2
            y: 16
            spacing: 0

            Text {
                text: "Создать аккаунт"
                color: "white"
                font.pixelSize: 26
                font.weight: Font.Bold
            }
            Text {
                Layout.topMargin: 6
                text: "Введите данные для регистрации"
                color: "#9E9E9E"
                font.pixelSize: 15
            }

            AuthTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                Layout.topMargin: 28
                label: "Имя"
                glyph: "\ue7fd"
                inputMethodHints: Qt.ImhNone
                // Words start with capitals as they are typed.
                onEdited: (value) => {
                    const capitalised = value.replace(/(^|\s)(\S)/g, (all, space, letter) => space + letter.toUpperCase())
                    if (capitalised !== value) {
                        const cursor = input.cursorPosition
                        input.text = capitalised
                        input.cursorPosition = cursor
                    }
                }
            }
            AuthTextField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                Layout.topMargin: 14
                label: "Email"
                glyph: "\ue0be"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            }
            AuthTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                Layout.topMargin: 14
                label: "Пароль (минимум 8 символов)"
                glyph: "\ue897"
                password: screen.passwordHidden

                ToolButton {
                    objectName: "eyeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44
                    height: 44
                    text: screen.passwordHidden ? "\ue8f5" : "\ue8f4"
                    font.family: Icons.filled
                    font.pixelSize: 22
                    Material.foreground: "#9E9E9E"
                    onClicked: screen.passwordHidden = !screen.passwordHidden
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 14
                spacing: 4
                CheckBox {
                    id: consentBox
                    objectName: "consentBox"
                    Layout.alignment: Qt.AlignTop
                    Material.accent: "#E53935"
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 0
                    Text { text: "Я принимаю "; color: "#BDBDBD"; font.pixelSize: 13 }
                    LinkText {
                        objectName: "licenceLink"
                        text: "Лицензионное соглашение"
                        onClicked: screen.openDocument(documents.licenceTitle, documents.licenceText)
                    }
                    Text { text: " и "; color: "#BDBDBD"; font.pixelSize: 13 }
                    LinkText {
                        objectName: "privacyLink"
                        text: "Политику конфиденциальности"
                        onClicked: screen.openDocument(documents.privacyTitle, documents.privacyText)
                    }
                }
            }

            Text {
                objectName: "errorText"
                visible: Auth.state.error !== ""
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: Auth.state.error
                color: "#E53935"
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }

            PrimaryButton {
                objectName: "registerButton"
                Layout.fillWidth: true
                Layout.topMargin: 22
                label: "Зарегистрироваться"
                busy: Auth.state.isLoading
                onClicked: screen.submit()
            }

            Item {
                Layout.fillWidth: true
                Layout.topMargin: 12
                implicitHeight: 44
                Row {
                    objectName: "loginLink"
                    anchors.centerIn: parent
                    Text { text: "Уже есть аккаунт? "; color: "#BDBDBD"; font.pixelSize: 14 }
                    Text { text: "Войти"; color: "#E53935"; font.pixelSize: 14; font.weight: Font.DemiBold }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: screen.loginRequested()
                }
            }
        }
    }

    FloatingMessage {
        id: floating
        objectName: "floatingMessage"
    }

    Loader {
        id: documentLoader
        anchors.fill: parent
        z: 20
        active: false
        onLoaded: item.forceActiveFocus()
        sourceComponent: LegalDocumentPage {
            title: screen.documentTitle
            body: screen.documentBody
            onClosed: {
                documentLoader.active = false
                screen.forceActiveFocus()
            }
        }
    }
}
