import QtQuick
import QtTest
import Velmoran

// The settings screen's reusable parts: the expandable card, the focus switch, the message bar
// and its order, the help dialog.
Item {
    id: host
    width: 390
    height: 780

    Component {
        id: cardComponent
        Card {
            width: 360
            header: Component { Text { text: "Заголовок"; color: "white" } }
            body: Component { Rectangle { objectName: "bodyContent"; implicitHeight: 80; color: "#303030" } }
        }
    }

    Component {
        id: switchComponent
        TvFocusSwitch {}
    }

    Component {
        id: barComponent
        Item {
            width: 390
            height: 780
            property alias bar: messageBar
            MessageBar { id: messageBar }
        }
    }

    Component {
        id: helpComponent
        HelpDialog {}
    }

    SignalSpy { id: tappedSpy; signalName: "tapped" }
    SignalSpy { id: changeSpy; signalName: "changeRequested" }

    TestCase {
        name: "SettingsParts"
        when: windowShown

        function makeCard(tv) {
            const card = createTemporaryObject(cardComponent, host, { isTv: tv })
            tappedSpy.clear()
            tappedSpy.target = card
            card.tapped.connect(function() { card.expanded = !card.expanded })
            return card
        }

        function findNamed(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findNamed(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_card_tap_shows_body_and_turns_chevron() {
            const card = makeCard(false)
            const chevron = findNamed(card, "chevron")
            verify(!card.bodyLoader.item)
            mouseClick(card.headerItem)
            compare(tappedSpy.count, 1)
            verify(card.expanded)
            verify(card.bodyLoader.item !== null)
            tryCompare(chevron, "rotation", 180)
            mouseClick(card.headerItem)
            verify(!card.expanded)
            verify(!card.bodyLoader.visible)
            tryCompare(chevron, "rotation", 0)
        }

        function test_card_keys_data() {
            return [
                { tag: "Enter", key: Qt.Key_Enter, taps: 1 },
                { tag: "Return", key: Qt.Key_Return, taps: 1 },
                { tag: "Select", key: Qt.Key_Select, taps: 1 },
                { tag: "Space passes on", key: Qt.Key_Space, taps: 0 },
                { tag: "Down passes on", key: Qt.Key_Down, taps: 0 },
                { tag: "Escape passes on", key: Qt.Key_Escape, taps: 0 },
            ]
        }

        function test_card_keys(data) {
            const card = makeCard(false)
            card.headerItem.forceActiveFocus()
            keyPress(data.key)
            keyRelease(data.key)
            compare(tappedSpy.count, data.taps)
        }

        function test_card_border_data() {
            return [
                { tag: "TV, focused", tv: true, focused: true, width: 2, red: true },
                { tag: "TV, not focused", tv: true, focused: false, width: 1, red: false },
                { tag: "desktop, focused", tv: false, focused: true, width: 1, red: false },
            ]
        }

        function test_card_border(data) {
            const card = makeCard(data.tv)
            if (data.focused)
                card.headerItem.forceActiveFocus()
            compare(card.border.width, data.width)
            compare(Qt.colorEqual(card.border.color, "#E53935"), data.red)
        }

        function test_switch_reports_the_opposite_data() {
            return [
                { tag: "Enter on an off switch", value: false, key: Qt.Key_Enter, wanted: [true] },
                { tag: "Select on an on switch", value: true, key: Qt.Key_Select, wanted: [false] },
                { tag: "Space is not a select key", value: false, key: Qt.Key_Space, wanted: [] },
            ]
        }

        function test_switch_reports_the_opposite(data) {
            const control = createTemporaryObject(switchComponent, host, { value: data.value })
            changeSpy.clear()
            changeSpy.target = control
            control.forceActiveFocus()
            keyClick(data.key)
            compare(changeSpy.count, data.wanted.length)
            for (let i = 0; i < data.wanted.length; ++i)
                compare(changeSpy.signalArguments[i][0], data.wanted[i])
            // The switch never flips itself: the owner decides.
            compare(control.value, data.value)
        }

        function test_switch_click_and_glow() {
            const control = createTemporaryObject(switchComponent, host, { value: true })
            changeSpy.clear()
            changeSpy.target = control
            const glow = findNamed(control, "focusGlow")
            compare(glow.opacity, 0)
            control.forceActiveFocus()
            tryCompare(glow, "opacity", 1)
            mouseClick(control)
            compare(changeSpy.count, 1)
            compare(changeSpy.signalArguments[0][0], false)
        }

        function test_plain_switch_ignores_keys() {
            const control = createTemporaryObject(switchComponent, host, { value: false, focusable: false })
            changeSpy.clear()
            changeSpy.target = control
            control.forceActiveFocus()
            keyClick(Qt.Key_Enter)
            compare(changeSpy.count, 0)
            compare(findNamed(control, "focusGlow").opacity, 0)
        }

        function test_message_bar_replaces_or_queues() {
            const bar = createTemporaryObject(barComponent, host).bar
            bar.show("первое", false, 300, true)
            compare(bar.text, "первое")
            verify(bar.visible)
            // A copy message waits for the one on screen.
            bar.show("Email скопирован", false, 200, false)
            compare(bar.text, "первое")
            tryCompare(bar, "text", "Email скопирован", 1000)
            verify(!bar.isError)
            tryCompare(bar, "visible", false, 1000)

            bar.show("ждущее", false, 5000, true)
            bar.show("в очереди", false, 5000, false)
            // A replacing message drops the shown one and those waiting.
            bar.show("Ошибка обновления подписки", true, 150, true)
            compare(bar.text, "Ошибка обновления подписки")
            verify(bar.isError)
            compare(bar.color, Qt.color("#E53935"))
            tryCompare(bar, "visible", false, 1000)
            compare(bar.text, "Ошибка обновления подписки")
        }

        function test_help_dialog() {
            const dialog = createTemporaryObject(helpComponent, host)
            dialog.showText("Первый абзац.\n\nВторой абзац.")
            tryCompare(dialog, "opened", true)
            const text = findNamed(dialog.contentItem, "helpText")
            compare(text.text, "Первый абзац.\n\nВторой абзац.")
            compare(text.lineHeight, 1.5)
            mouseClick(findNamed(dialog.contentItem, "helpClose"))
            tryCompare(dialog, "visible", false)
        }
    }
}
