import QtQuick
import QtTest
import Velmoran

Item {
    id: host
    width: 390
    height: 780

    Component {
        id: fakeController
        QtObject {
            property string phase: "loading"
            property var devices: []
            property int count: devices.length
            property string limitText: "Можно добавить 5. Добавлено: " + devices.length
            property bool limitUrgent: false
            property bool canShare: false
            property bool removing: false
            property int opens: 0
            property int refreshes: 0
            property var removed: []
            signal signedOut()
            function open() { opens += 1 }
            function refresh() { refreshes += 1 }
            function removeDevice(id, deviceId) { removed = removed.concat([[id, deviceId]]) }
        }
    }

    Component {
        id: devicesComponent
        DevicesScreen { anchors.fill: parent }
    }

    SignalSpy { id: navigateSpy; signalName: "navigate" }

    TestCase {
        name: "DevicesScreen"
        when: windowShown

        function device(id, name, icon) {
            return { id: id, name: name, platform: "x", deviceId: "dev-" + id, icon: icon,
                     lastSeen: "5 мин. назад" }
        }

        function make(props) {
            // Kept until the end of the run: screens are destroyed before their controller.
            const controller = fakeController.createObject(host, props || {})
            const screen = createTemporaryObject(devicesComponent, host, { controller: controller })
            navigateSpy.clear()
            navigateSpy.target = screen
            return screen
        }

        function shown(screen, name) {
            const item = findChild(screen, name)
            verify(item !== null, name)
            return item.visible
        }

        function test_opens_its_controller() {
            const screen = make({})
            compare(screen.controller.opens, 1)
        }

        function test_states_data() {
            return [
                { tag: "loading", phase: "loading", ring: true, failure: false, list: false },
                { tag: "failed", phase: "failed", ring: false, failure: true, list: false },
                { tag: "list", phase: "list", ring: false, failure: false, list: true },
            ]
        }

        function test_states(data) {
            const screen = make({ phase: data.phase })
            compare(shown(screen, "loadingRing"), data.ring)
            compare(shown(screen, "failureState"), data.failure)
            compare(shown(screen, "listState"), data.list)
        }

        function test_retry_and_refresh_button() {
            const screen = make({ phase: "failed" })
            mouseClick(findChild(screen, "retryButton"))
            compare(screen.controller.refreshes, 1)
            mouseClick(findChild(screen, "refreshButton"))
            compare(screen.controller.refreshes, 2)
        }

        function test_empty_list() {
            const screen = make({ phase: "list" })
            verify(shown(screen, "emptyState"))
            verify(!shown(screen, "deviceList"))
            compare(findChild(screen, "limitLine").text, "Можно добавить 5. Добавлено: 0")
        }

        function test_limit_line_colour_data() {
            return [
                { tag: "places left", urgent: false, colour: "#9e9e9e" },
                { tag: "one place left", urgent: true, colour: "#e53935" },
            ]
        }

        function test_limit_line_colour(data) {
            const screen = make({ phase: "list", limitUrgent: data.urgent })
            compare(String(findChild(screen, "limitLine").color), data.colour)
        }

        function test_cards() {
            const screen = make({ phase: "list", devices: [device("1", "MacBook", "android"),
                                                           device("2", "iPhone Пети", "iphone"),
                                                           device("3", "ПК", "windows")] })
            const list = findChild(screen, "deviceList")
            verify(list.visible)
            compare(list.count, 3)
            waitForRendering(list)
            const glyphs = ["\ue324", "\ue325", "\ue31f"]
            for (let i = 0; i < 3; ++i) {
                const card = list.itemAtIndex(i)
                compare(findChild(card, "platformIcon").text, glyphs[i])
            }
            const second = list.itemAtIndex(1)
            compare(findChild(second, "deviceName").text, "iPhone Пети")
            compare(findChild(second, "lastSeen").text, "Последний вход: 5 мин. назад")
        }

        function test_confirm_delete_data() {
            return [
                { tag: "Удалить", button: "acceptButton", removed: [["2", "dev-2"]] },
                { tag: "Отмена", button: "rejectButton", removed: [] },
                { tag: "closed otherwise", button: "", removed: [] },
            ]
        }

        function test_confirm_delete(data) {
            const screen = make({ phase: "list", devices: [device("1", "A", "android"), device("2", "Pixel", "android")] })
            const list = findChild(screen, "deviceList")
            waitForRendering(list)
            mouseClick(findChild(list.itemAtIndex(1), "deleteButton"))
            const dialog = screen.confirmDialog
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "dialogTitle").text, "Удалить устройство?")
            compare(findChild(dialog.contentItem, "dialogText").text, "Pixel будет удалено из списка.")
            if (data.button === "")
                dialog.close()
            else
                mouseClick(findChild(dialog.contentItem, data.button))
            tryCompare(dialog, "visible", false)
            compare(screen.controller.removed, data.removed)
        }

        function test_add_button_data() {
            return [
                { tag: "active subscription", canShare: true, sheet: true },
                { tag: "no paid plan", canShare: false, sheet: false },
            ]
        }

        function test_add_button(data) {
            const screen = make({ phase: "list", canShare: data.canShare })
            mouseClick(findChild(screen, "addDeviceButton"))
            compare(screen.shareSheetLoader.active, data.sheet)
            compare(screen.upgradeDialog.visible, !data.sheet)
            if (data.sheet) {
                tryCompare(screen.shareSheetLoader.item, "opened", true)
                screen.shareSheetLoader.item.close()
                tryCompare(screen.shareSheetLoader, "active", false)
                return
            }
            const dialog = screen.upgradeDialog
            compare(findChild(dialog.contentItem, "dialogTitle").text, "Платная подписка")
            compare(findChild(dialog.contentItem, "dialogText").text,
                    "Функция добавления устройств по QR доступна только на платных планах.")
            verify(!findChild(dialog.contentItem, "rejectButton").visible)
            mouseClick(findChild(dialog.contentItem, "acceptButton"))
            tryCompare(dialog, "visible", false)
        }

        function test_this_device_removed_leaves() {
            const screen = make({ phase: "list" })
            screen.controller.signedOut()
            compare(navigateSpy.count, 1)
            compare(navigateSpy.signalArguments[0][0], "/")
        }
    }
}
