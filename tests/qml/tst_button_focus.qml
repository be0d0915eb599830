import QtQuick
import QtQuick.Controls
import QtTest
import Velmoran

// Stock buttons as every screen uses them: focused from the keyboard (or a remote, or the
// program) they show the theme's focused state; unfocused, or focused by a tap, they do not.
// On the application's dark page colour, as the screens show them.
Rectangle {
    id: host
    width: 400
    height: 200
    color: "#121212"

    Component { id: raisedButton; Button { text: "Продолжить" } }
    Component { id: textButton; Button { text: "Отмена"; flat: true } }
    Component { id: toolButton; ToolButton { text: "\ue5d5"; font.family: Icons.filled } }
    Component { id: roundButton; RoundButton { text: "+" } }
    Component { id: neighbour; Button { x: 250; text: "Другая" } }

    TestCase {
        name: "StockButtonFocus"
        when: windowShown

        function brightness(image, x, y) {
            const c = image.pixel(x, y)
            return c.r + c.g + c.b
        }

        function test_focused_state_data() {
            return [
                { tag: "raised", component: raisedButton, fill: "#00000000", outline: "#B3FFFFFF",
                  outlineWidth: 2, elevation: 8 },
                { tag: "text", component: textButton, fill: "#FF2A2A2A", outline: "#00000000",
                  outlineWidth: 0, label: "#FFFFFFFF" },
                { tag: "tool", component: toolButton, fill: "#FF2A2A2A", outline: "#8AFFFFFF",
                  outlineWidth: 1 },
                { tag: "round", component: roundButton, fill: "#FF2A2A2A", outline: "#8AFFFFFF",
                  outlineWidth: 1 },
            ]
        }

        function test_focused_state(data) {
            const button = createTemporaryObject(data.component, host)
            const other = createTemporaryObject(neighbour, host)
            const look = findChild(button, "focusLook")
            verify(look, "no focused look on a stock button")
            const restingElevation = button.Material.elevation
            const restingLabel = button.contentItem.color
            waitForRendering(host)
            const unfocused = grabImage(host)

            button.forceActiveFocus(Qt.TabFocusReason)
            verify(look.visible)
            verify(Qt.colorEqual(look.color, data.fill), "fill " + look.color)
            verify(Qt.colorEqual(look.border.color, data.outline), "outline " + look.border.color)
            compare(look.border.width, data.outlineWidth)
            verify(Qt.colorEqual(findChild(look, "focusOverlay").color, "#3DFFFFFF"))
            if (data.elevation !== undefined)
                compare(button.Material.elevation, data.elevation)
            if (data.label !== undefined)
                verify(Qt.colorEqual(button.contentItem.color, data.label))
            // Drawn, not only set: the look's left edge, halfway down, is lighter than before.
            waitForRendering(host)
            const focused = grabImage(host)
            const edgeX = Math.round(button.x + look.x) + 1
            const edgeY = Math.round(button.y + look.y + look.height / 2)
            verify(brightness(focused, edgeX, edgeY) > brightness(unfocused, edgeX, edgeY) + 0.05,
                   "the focused look is not drawn at " + edgeX + "," + edgeY)

            // Focus elsewhere: the look goes, and the button is as it was.
            other.forceActiveFocus(Qt.TabFocusReason)
            verify(!look.visible)
            compare(button.Material.elevation, restingElevation)
            verify(Qt.colorEqual(button.contentItem.color, restingLabel))
            verify(findChild(other, "focusLook").visible)

            // A tap gives the focus but is no keyboard focus: no look.
            mouseClick(button)
            verify(button.activeFocus)
            verify(!look.visible)
        }
    }
}
