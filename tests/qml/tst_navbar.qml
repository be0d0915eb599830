import QtQuick
import QtTest
import Velmoran

Item {
    id: host
    width: 390
    height: 780

    Component {
        id: shellComponent
        MainShell {
            width: 390
            height: 780
            page: Component {
                Rectangle {
                    color: "#203040"
                    focus: true
                    TextInput { objectName: "pageField"; width: 200; height: 30; text: "abc" }
                }
            }
        }
    }

    SignalSpy { id: navigateSpy; signalName: "navigate" }
    SignalSpy { id: leaveSpy; signalName: "leaveRequested" }

    TestCase {
        name: "MainShell"
        when: windowShown

        function makeShell(location, tv) {
            const shell = createTemporaryObject(shellComponent, host, { location: location, isTv: tv })
            navigateSpy.clear()
            navigateSpy.target = shell
            leaveSpy.clear()
            leaveSpy.target = shell
            return shell
        }

        function test_locationToIndex_data() {
            return [
                { tag: "/", location: "/", index: 0 },
                { tag: "/locations", location: "/locations", index: 1 },
                { tag: "/devices", location: "/devices", index: 2 },
                { tag: "/settings", location: "/settings", index: 3 },
                { tag: "/bind-telegram", location: "/bind-telegram", index: 0 },
            ]
        }

        function test_locationToIndex(data) {
            const shell = makeShell(data.location, false)
            compare(shell.navBar.currentIndex, data.index)
            for (let i = 0; i < 4; ++i)
                compare(shell.navBar.itemAt(i).selected, i === data.index)
        }

        function test_bar_geometry() {
            const shell = makeShell("/", false)
            const bar = shell.navBar
            compare(bar.height, 54)
            compare(bar.x, 18)
            compare(bar.width, 390 - 36)
            compare(bar.y, 780 - 10 - 54)
        }

        function test_pill_at_rest_and_mid_slide_data() {
            const quarter = (390 - 36) / 4
            return [
                { tag: "rest on 0", x: 0, t: 1, rect: Qt.rect(3, 3, quarter - 6, 46) },
                { tag: "rest on 2", x: 2, t: 1, rect: Qt.rect(2 * quarter + 3, 3, quarter - 6, 46) },
                { tag: "mid-slide", x: 0.5, t: 0.5,
                  rect: Qt.rect(0.5 * quarter + (quarter - (quarter + 10)) / 2, 5, quarter + 10, 42) },
            ]
        }

        function test_pill_at_rest_and_mid_slide(data) {
            const shell = makeShell("/", false)
            const bar = shell.navBar
            const pill = findChild(bar, "navPill")
            bar.slideX = data.x
            bar.slideT = data.t
            fuzzyCompare(pill.x, data.rect.x, 1e-6)
            fuzzyCompare(pill.y, data.rect.y, 1e-6)
            fuzzyCompare(pill.width, data.rect.width, 1e-6)
            fuzzyCompare(pill.height, data.rect.height, 1e-6)
            fuzzyCompare(pill.radius, data.rect.height / 2, 1e-6)
        }

        function test_slide_runs_between_tabs() {
            const shell = makeShell("/", false)
            const bar = shell.navBar
            shell.location = "/devices"
            verify(bar.slideT < 1)
            tryCompare(bar, "slideT", 1, 1000)
            compare(bar.slideX, 2)
        }

        function test_tap_navigates() {
            const shell = makeShell("/", false)
            mouseClick(shell.navBar.itemAt(3))
            compare(navigateSpy.count, 1)
            compare(navigateSpy.signalArguments[0][0], "/settings")
        }

        function test_tv_focus_arrows_and_enter() {
            const shell = makeShell("/locations", true)
            const bar = shell.navBar
            tryVerify(function() { return bar.itemAt(1).activeFocus }, 1000)
            keyClick(Qt.Key_Enter)
            compare(navigateSpy.signalArguments[0][0], "/locations")
            keyClick(Qt.Key_Left)
            verify(bar.itemAt(0).activeFocus)
            keyClick(Qt.Key_Left) // nothing further left
            verify(bar.itemAt(0).activeFocus)
            bar.itemAt(3).forceActiveFocus()
            keyClick(Qt.Key_Right) // nothing further right
            verify(bar.itemAt(3).activeFocus)
            keyClick(Qt.Key_Select)
            compare(navigateSpy.signalArguments[1][0], "/settings")
        }

        function test_tv_focus_frame() {
            const shell = makeShell("/", true)
            const box = findChild(shell.navBar.itemAt(0), "navItemBox")
            tryVerify(function() { return shell.navBar.itemAt(0).activeFocus }, 1000)
            compare(box.border.width, 2)
            shell.navBar.itemAt(1).forceActiveFocus()
            compare(box.border.width, 0)
        }

        // Back from the page brings the focus to the bar; back from the bar leaves. Escape is the
        // back key only on a TV: on the desktop it never closes the window.
        function test_back_keys_data() {
            return [
                { tag: "platform back", tv: false, key: Qt.Key_Back, barFocused: true, leaves: 1 },
                { tag: "Escape on a TV", tv: true, key: Qt.Key_Escape, barFocused: true, leaves: 1 },
                { tag: "Escape on the desktop", tv: false, key: Qt.Key_Escape, barFocused: false, leaves: 0 },
            ]
        }

        function test_back_keys(data) {
            const shell = makeShell("/devices", data.tv)
            shell.forceActiveFocus()
            verify(!shell.navBar.hasItemFocus())
            keyClick(data.key)
            compare(shell.navBar.itemAt(2).activeFocus, data.barFocused)
            compare(leaveSpy.count, 0)
            keyClick(data.key)
            compare(leaveSpy.count, data.leaves)
        }

        // On the desktop Escape takes the focus out of a field of the page, and nothing more.
        function test_escape_leaves_a_field() {
            const shell = makeShell("/settings", false)
            const page = findChild(shell, "shellPage").item
            const field = findChild(page, "pageField")
            field.forceActiveFocus()
            verify(field.activeFocus)
            keyClick(Qt.Key_Escape)
            verify(!field.activeFocus)
            keyClick(Qt.Key_Escape)
            compare(leaveSpy.count, 0)
        }

        function test_labels() {
            const shell = makeShell("/", false)
            const labels = ["VPN", "Локации", "Устройства", "Настройки"]
            for (let i = 0; i < 4; ++i)
                compare(findChild(shell.navBar.itemAt(i), "navItemLabel").text, labels[i])
        }
    }
}
