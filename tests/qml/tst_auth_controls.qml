import QtQuick
import QtTest
import Velmoran

// The two-pane controls of the login screen and the QR code item, without any backend.
Item {
    id: host
    width: 600
    height: 400

    Component { id: fieldComponent; TvField { width: 300; label: "Email"; glyph: "\ue0be" } }
    Component { id: buttonComponent; TvButton { width: 300; label: "Получить код" } }
    Component { id: textButtonComponent; TvTextButton { label: "Изменить email" } }
    Component { id: qrComponent; QrCodeItem { width: 200; height: 200 } }

    SignalSpy { id: clicks; signalName: "clicked" }

    TestCase {
        name: "AuthControls"
        when: windowShown

        function test_field_enters_on_select_and_submits() {
            let submitted = 0
            const field = createTemporaryObject(fieldComponent, host, { submit: () => { submitted += 1 } })
            field.forceActiveFocus()
            verify(field.outerFocused)
            keyClick(Qt.Key_X) // not for the outer point: passed on, nothing typed
            compare(field.text, "")
            keyClick(Qt.Key_Select)
            verify(field.input.activeFocus)
            verify(!field.outerFocused)
            keyClick(Qt.Key_7)
            keyClick(Qt.Key_Return)
            compare(field.text, "7")
            compare(submitted, 1)
        }

        function test_field_tap_focuses_input_and_respects_max_length() {
            const field = createTemporaryObject(fieldComponent, host, { maxLength: 6 })
            mouseClick(field)
            verify(field.input.activeFocus)
            for (const key of [Qt.Key_1, Qt.Key_2, Qt.Key_3, Qt.Key_4, Qt.Key_5, Qt.Key_6, Qt.Key_7])
                keyClick(key)
            compare(field.text, "123456")
            const box = findChild(field, "box")
            tryVerify(() => Qt.colorEqual(box.border.color, "#E53935"), 1000)
        }

        function test_field_without_focus_has_no_glow() {
            const field = createTemporaryObject(fieldComponent, host)
            compare(findChild(field, "glow").opacity, 0)
            compare(findChild(field, "box").border.width, 1)
        }

        function test_button_keys_and_busy() {
            const button = createTemporaryObject(buttonComponent, host)
            clicks.clear()
            clicks.target = button
            button.forceActiveFocus()
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Select)
            keyClick(Qt.Key_Space) // not one of its keys
            compare(clicks.count, 2)
            tryCompare(findChild(button, "face"), "color", Qt.color("#FF5252"), 1000)
            compare(findChild(button, "face").border.width, 2)
            button.busy = true
            verify(findChild(button, "spinner").visible)
            keyClick(Qt.Key_Enter)
            mouseClick(button)
            compare(clicks.count, 2)
            button.busy = false
            button.focus = false
            tryCompare(findChild(button, "face"), "color", Qt.color("#E53935"), 1000)
            compare(findChild(button, "face").border.width, 0)
        }

        function test_text_button_look_and_disabled_state() {
            const button = createTemporaryObject(textButtonComponent, host)
            clicks.clear()
            clicks.target = button
            compare(button.color, Qt.color("transparent"))
            button.forceActiveFocus()
            compare(button.color, Qt.color("#2A2A2A"))
            keyClick(Qt.Key_Return)
            compare(clicks.count, 1)
            button.active = false
            keyClick(Qt.Key_Return)
            mouseClick(button)
            compare(clicks.count, 1)
        }

        function test_qr_item_encodes_text() {
            const item = createTemporaryObject(qrComponent, host)
            verify(!item.valid)
            item.text = "velmoran://qr-login?token=abc"
            verify(item.valid)
            compare(item.moduleCount, 25) // version 2
            compare(item.margin, 10)
            item.text = ""
            verify(!item.valid)
        }
    }
}
