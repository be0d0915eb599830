import QtQuick
import QtTest
import Velmoran

// The app picker sheet's list and the sheet move together: at the list's top a downward drag
// resizes the sheet (and closes it when let go below half the height); elsewhere the list scrolls.
Item {
    id: host
    width: 390
    height: 780

    Component {
        id: controllerComponent
        QtObject {
            property bool loading: false
            property bool failed: false
            property var added: []
            property var apps: {
                const list = []
                for (let i = 0; i < 40; ++i)
                    list.push({ name: "Программа " + i, packageName: "app" + i + ".desktop", iconName: "" })
                return list
            }
            function start(alreadyAdded) {}
            function setFilter(text) {}
            function markAdded(packageName) { return false }
        }
    }

    Component {
        id: sheetComponent
        AppPickerSheet {}
    }

    TestCase {
        name: "AppPickerSheet"
        when: windowShown

        function openSheet() {
            const controller = createTemporaryObject(controllerComponent, host)
            const sheet = createTemporaryObject(sheetComponent, host, { controller: controller })
            sheet.open()
            tryCompare(sheet, "opened", true)
            const list = sheet.list
            tryVerify(() => list.count === 40 && list.height > 100)
            return sheet
        }

        // Press, move in small steps as a finger does, release: in window coordinates, since
        // the list itself moves while the sheet is dragged.
        function drag(list, dy) {
            const start = list.mapToItem(host, list.width / 2, dy > 0 ? 40 : list.height - 40)
            mousePress(host, start.x, start.y)
            const steps = 12
            for (let i = 1; i <= steps; ++i)
                mouseMove(host, start.x, start.y + dy * i / steps, 16)
            mouseRelease(host, start.x, start.y + dy, Qt.LeftButton, Qt.NoModifier, 16)
        }

        function test_drag_down_at_the_top_resizes_the_sheet() {
            const sheet = openSheet()
            drag(sheet.list, 120)
            verify(sheet.heightFactor < 0.8, "factor " + sheet.heightFactor)
            verify(sheet.heightFactor >= 0.5)
            verify(sheet.opened)
            compare(sheet.list.contentY, sheet.list.originY)
        }

        function test_drag_far_down_at_the_top_closes() {
            const sheet = openSheet()
            drag(sheet.list, 420)
            tryCompare(sheet, "visible", false)
        }

        function test_drag_up_scrolls_the_list_only() {
            const sheet = openSheet()
            drag(sheet.list, -300)
            tryVerify(() => sheet.list.contentY > sheet.list.originY + 100)
            compare(sheet.heightFactor, 0.85)
            // Away from the top, a downward drag scrolls back instead of moving the sheet.
            drag(sheet.list, 100)
            compare(sheet.heightFactor, 0.85)
            verify(sheet.opened)
        }
    }
}
