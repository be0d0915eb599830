import QtQuick
import QtTest
import Velmoran

Item {
    id: host
    width: 390
    height: 780

    Component { id: loginComponent; LoginScreen { height: host.height } }
    Component { id: registerComponent; RegisterScreen { width: host.width; height: host.height } }
    Component { id: bindComponent; BindEmailScreen { width: host.width; height: host.height } }
    Component { id: confirmComponent; QrConfirmScreen { width: host.width; height: host.height } }

    SignalSpy { id: spy }

    TestCase {
        id: test
        name: "AuthScreens"
        when: windowShown

        property int serial: 0

        function uniqueEmail(prefix) {
            serial += 1
            return prefix + "." + Date.now() + "." + serial + "@example.test"
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function cleanup() {
            backend.signOutApp()
        }

        function makeLogin(width) {
            const screen = createTemporaryObject(loginComponent, host)
            verify(screen)
            screen.width = width
            screen.forceActiveFocus()
            return screen
        }

        // Types the address, asks for a code and waits for the second step.
        function requestCode(screen, email) {
            const field = screen.layout.emailField
            mouseClick(field)
            typeText(email)
            compare(screen.controller.email, email)
            keyClick(Qt.Key_Return)
            tryCompare(screen.controller, "codeSent", true, 5000)
            tryVerify(() => screen.layout.codeField && screen.layout.codeField.input.activeFocus, 2000)
        }

        function test_new_user_signs_in_by_code() {
            const screen = makeLogin(390)
            const email = uniqueEmail("phone")
            requestCode(screen, "  " + email)
            compare(findChild(screen, "sentToLine").text, "Код отправлен на " + email)
            verify(!findChild(screen, "getCodeButton").visible)
            // Typing the sixth digit checks the code at once.
            typeText(backend.outboxCode(email))
            tryVerify(() => Auth.state.signedIn, 5000)
            compare(Auth.state.user.email, email)
        }

        function test_countdown_then_resend() {
            const screen = makeLogin(390)
            const email = uniqueEmail("resend")
            requestCode(screen, email)
            const resend = findChild(screen, "resendButton")
            verify(resend.text.startsWith("Повторить через "))
            compare(resend.color, Qt.color("#757575"))
            tryCompare(resend, "text", "Отправить снова", 3000)
            compare(resend.color, Qt.color("#E53935"))
            const first = backend.outboxCode(email)
            mouseClick(resend)
            tryVerify(() => screen.controller.resendSeconds > 0, 3000)
            tryVerify(() => backend.outboxCode(email) !== first, 3000)
            mouseClick(findChild(screen, "changeEmail"))
            compare(screen.controller.codeSent, false)
            verify(findChild(screen, "getCodeButton").visible)
            verify(!screen.layout.emailField.input.readOnly)
        }

        function test_layout_switch_keeps_state() {
            const screen = makeLogin(390)
            const email = uniqueEmail("resize")
            requestCode(screen, email)
            typeText("12")
            mouseClick(findChild(screen, "arrowButton"))
            compare(screen.controller.errorText, "Введите 6-значный код")

            screen.width = 1000
            verify(screen.wide)
            compare(screen.layout.emailField.text, email)
            compare(screen.layout.codeField.text, "12")
            verify(findChild(screen.layout, "sentToLine").visible)
            compare(findChild(screen.layout, "errorText").text, "Введите 6-значный код")
            compare(findChild(screen.layout, "mainButton").label, "Войти")
            verify(findChild(screen.layout, "embeddedQr"))

            // Six characters do not check the code in this layout; submitting does.
            screen.layout.codeField.input.forceActiveFocus()
            const code = backend.outboxCode(email)
            screen.layout.codeField.input.text = ""
            typeText(code)
            compare(screen.controller.code, code)
            wait(200)
            verify(!screen.controller.busy)
            verify(!Auth.state.signedIn)

            screen.width = 800 // not wider than 800: one column again
            verify(!screen.wide)
            compare(screen.layout.codeField.text, code)
            compare(screen.controller.errorText, "Введите 6-значный код")

            screen.width = 1200
            screen.layout.codeField.input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => Auth.state.signedIn, 5000)
        }

        function test_tv_field_focus() {
            const screen = makeLogin(1000)
            const field = screen.layout.emailField
            field.forceActiveFocus()
            verify(field.outerFocused)
            compare(findChild(field, "box").border.width, 2)
            tryCompare(findChild(field, "glow"), "opacity", 1, 1000)
            keyClick(Qt.Key_A) // passed on: nothing typed
            compare(field.text, "")
            keyClick(Qt.Key_Enter)
            verify(field.input.activeFocus)
            verify(!field.outerFocused)
            keyClick(Qt.Key_A)
            compare(field.text, "a")
            tryCompare(findChild(field, "glow"), "opacity", 0, 1000)
            // Traversal moves between whole controls.
            field.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(screen.layout.mainButton.activeFocus)
            tryCompare(findChild(screen.layout.mainButton, "face"), "color", Qt.color("#FF5252"), 1000)
        }

        // A back request takes the focus from the field, the next one leaves; Escape on the
        // desktop only takes the focus and never leaves.
        function test_back_request_unfocuses_then_leaves_data() {
            return [
                { tag: "platform back", key: Qt.Key_Back, leaves: 1 },
                { tag: "Escape on the desktop", key: Qt.Key_Escape, leaves: 0 },
            ]
        }

        function test_back_request_unfocuses_then_leaves(data) {
            const screen = makeLogin(390)
            spy.clear()
            spy.target = screen
            spy.signalName = "leaveRequested"
            mouseClick(screen.layout.emailField)
            verify(screen.layout.emailField.input.activeFocus)
            keyClick(data.key)
            verify(!screen.layout.emailField.input.activeFocus)
            compare(screen.Window.activeFocusItem, screen)
            compare(spy.count, 0)
            keyClick(data.key)
            compare(spy.count, data.leaves)
        }

        function test_validation_texts() {
            const screen = makeLogin(390)
            mouseClick(findChild(screen, "getCodeButton"))
            compare(findChild(screen, "errorText").text, "Введите email")
            mouseClick(screen.layout.emailField)
            typeText("user@site")
            mouseClick(findChild(screen, "getCodeButton"))
            compare(findChild(screen, "errorText").text, "Введите корректный email")
            verify(!screen.controller.busy)
        }

        function test_device_limit_dialog() {
            const email = uniqueEmail("limit")
            verify(backend.fillDevices(email) > 0)
            const screen = makeLogin(390)
            requestCode(screen, email)
            const code = backend.outboxCode(email)
            typeText(code)
            tryVerify(() => screen.deviceLimitDialog && screen.deviceLimitDialog.opened, 5000)
            const dialog = screen.deviceLimitDialog
            tryVerify(() => !dialog.controller.loading, 5000)
            const list = findChild(dialog.contentItem, "deviceList")
            tryVerify(() => list.count > 0)
            // Tapping outside does not close it.
            mouseClick(host, 5, 5)
            verify(dialog.opened)
            const row = list.itemAtIndex(0)
            mouseClick(findChild(row, "deleteButton"))
            tryVerify(() => Auth.state.signedIn, 5000)
            compare(screen.controller.code, code)
            verify(!screen.controller.deviceLimitOpen)
        }

        function test_device_limit_cancel() {
            const email = uniqueEmail("cancel")
            verify(backend.fillDevices(email) > 0)
            const screen = makeLogin(390)
            requestCode(screen, email)
            typeText(backend.outboxCode(email))
            tryVerify(() => screen.deviceLimitDialog && screen.deviceLimitDialog.opened, 5000)
            mouseClick(findChild(screen.deviceLimitDialog.contentItem, "cancelButton"))
            verify(!screen.controller.deviceLimitOpen)
            verify(!screen.controller.busy)
            verify(!Auth.state.signedIn)
        }

        function test_qr_sheet_signs_in() {
            const owner = uniqueEmail("owner")
            const screen = makeLogin(390)
            mouseClick(findChild(screen, "qrTile"))
            tryVerify(() => screen.qrSheet && screen.qrSheet.opened, 2000)
            const content = screen.qrSheet.contentItem
            verify(findChild(content, "dragHandle").visible)
            mouseClick(findChild(content, "showMyQrTile"))
            const qr = content.controller
            tryCompare(qr, "status", "ready", 5000)
            const image = findChild(content, "qrImage")
            verify(image.valid)
            compare(image.text, "velmoran://qr-login?token=" + qr.token)
            verify(findChild(content, "countdownText").text.startsWith("Код действует "))
            compare(backend.confirmQr(owner, qr.token), "")
            tryVerify(() => Auth.state.signedIn, 5000)
            compare(Auth.state.user.email, owner)
            tryVerify(() => !screen.qrSheet, 2000) // closed and gone
        }

        function test_qr_sheet_cancel_and_back() {
            const screen = makeLogin(390)
            mouseClick(findChild(screen, "qrTile"))
            tryVerify(() => screen.qrSheet && screen.qrSheet.opened, 2000)
            const content = screen.qrSheet.contentItem
            mouseClick(findChild(content, "showMyQrTile"))
            tryCompare(content.controller, "status", "ready", 5000)
            const first = content.controller.token
            mouseClick(findChild(content, "backButton"))
            compare(content.controller.mode, "choose")
            verify(!content.controller.polling)
            mouseClick(findChild(content, "showMyQrTile"))
            tryCompare(content.controller, "status", "ready", 5000)
            verify(content.controller.token !== first)
            mouseClick(findChild(content, "backButton"))
            mouseClick(findChild(content, "cancelButton"))
            tryVerify(() => !screen.qrSheet, 2000)
        }

        function test_qr_confirm_screen() {
            verify(backend.signInApp(uniqueEmail("confirmer")))
            const token = backend.createQrSession("Pixel 8")
            const screen = createTemporaryObject(confirmComponent, host, { token: token })
            spy.clear()
            spy.target = screen
            spy.signalName = "home"
            verify(findChild(screen, "approvalArea").visible)
            mouseClick(findChild(screen, "approveButton"))
            tryVerify(() => !screen.controller.loading, 5000)
            verify(!findChild(screen, "approvalArea").visible)
            verify(findChild(screen, "successArea").visible)
            compare(findChild(screen, "messageText").text, "Pixel 8 получило доступ к вашему аккаунту.")
            verify(findChild(screen, "subscriptionText").text.startsWith("Подписка: "))
            mouseClick(findChild(screen, "doneButton"))
            compare(spy.count, 1)
        }

        function test_qr_confirm_refused() {
            verify(backend.signInApp(uniqueEmail("confirmer")))
            const screen = createTemporaryObject(confirmComponent, host, { token: "no-such-code" })
            spy.clear()
            spy.target = screen
            spy.signalName = "home"
            mouseClick(findChild(screen, "approveButton"))
            tryVerify(() => !screen.controller.loading, 5000)
            verify(findChild(screen, "failureArea").visible)
            verify(findChild(screen, "errorText").text !== "")
            screen.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            mouseClick(findChild(screen, "backButton"))
            mouseClick(findChild(screen, "closeButton"))
            compare(spy.count, 3)
        }

        function test_register_screen() {
            const screen = createTemporaryObject(registerComponent, host)
            const message = findChild(screen, "floatingMessage")
            mouseClick(findChild(screen, "registerButton"))
            verify(message.visible)
            compare(message.text, "Примите условия использования")

            mouseClick(findChild(screen, "nameField"))
            typeText("anna maria")
            compare(screen.nameText, "Anna Maria")
            mouseClick(findChild(screen, "passwordField"))
            typeText(" secret 12 ")
            const password = findChild(findChild(screen, "passwordField"), "input")
            compare(password.echoMode, TextInput.Password)
            mouseClick(findChild(screen, "eyeButton"))
            compare(password.echoMode, TextInput.Normal)
            compare(screen.passwordText, " secret 12 ")

            // A document opens over the screen and closes again.
            findChild(screen, "licenceLink").clicked()
            verify(screen.documentPage)
            compare(findChild(screen.documentPage, "titleText").text, "Лицензионное соглашение")
            verify(findChild(screen.documentPage, "bodyText").text.length > 200)
            mouseClick(findChild(screen.documentPage, "backButton"))
            verify(!screen.documentPage)

            const email = uniqueEmail("register")
            mouseClick(findChild(screen, "emailField"))
            typeText(email)
            mouseClick(findChild(screen, "consentBox"))
            verify(screen.consent)
            spy.clear()
            spy.target = screen
            spy.signalName = "signedUp"
            mouseClick(findChild(screen, "registerButton"))
            tryVerify(() => Auth.state.signedIn, 10000)
            tryCompare(spy, "count", 1, 5000)
            compare(Auth.state.user.email, email)
        }

        function test_bind_email_screen() {
            verify(backend.signInApp(uniqueEmail("binder")))
            const screen = createTemporaryObject(bindComponent, host)
            spy.clear()
            spy.target = screen
            spy.signalName = "finished"
            mouseClick(findChild(screen, "mainButton"))
            compare(findChild(screen, "errorText").text, "Введите email")
            const email = uniqueEmail("bound")
            mouseClick(screen.emailField)
            typeText(email)
            mouseClick(findChild(screen, "mainButton"))
            tryCompare(screen.controller, "codeSent", true, 5000)
            compare(findChild(screen, "sentToLine").text, "Код отправлен на " + email)
            compare(findChild(screen, "mainButton").label, "Подтвердить")
            tryVerify(() => screen.codeField.input.activeFocus, 2000)
            typeText("12345")
            keyClick(Qt.Key_Return)
            compare(findChild(screen, "errorText").text, "Введите 6-значный код")
            verify(screen.controller.codeSent)
            screen.codeField.input.text = ""
            screen.codeField.input.forceActiveFocus()
            typeText(backend.outboxCode(email))
            keyClick(Qt.Key_Return)
            tryCompare(spy, "count", 1, 5000)
            compare(Auth.state.user.email, email)
        }

        function test_qr_confirm_declined_sends_nothing() {
            verify(backend.signInApp(uniqueEmail("decliner")))
            const token = backend.createQrSession("Unknown Laptop")
            const screen = createTemporaryObject(confirmComponent, host, { token: token })
            spy.clear()
            spy.target = screen
            spy.signalName = "home"
            mouseClick(findChild(screen, "declineButton"))
            compare(spy.count, 1)
            wait(100)
            verify(screen.controller.awaitingApproval)
            // The code is still unconfirmed: another approval would be the first.
            compare(backend.confirmQr(uniqueEmail("other"), token), "")
        }

        function test_bind_email_skip() {
            const screen = createTemporaryObject(bindComponent, host)
            spy.clear()
            spy.target = screen
            spy.signalName = "finished"
            mouseClick(findChild(screen, "skipButton"))
            compare(spy.count, 1)
        }

        function test_footer_links_open_the_browser() {
            const screen = makeLogin(390)
            const before = backend.openedUrls().length
            const footer = findChild(screen.layout, "legalFooter")
            footer.linkActivated("terms")
            footer.linkActivated("privacy")
            const opened = backend.openedUrls()
            compare(opened.length, before + 2)
            verify(opened[before].endsWith("/terms"))
            verify(opened[before + 1].endsWith("/privacy"))
        }
    }
}
