import QtQuick
import QtQuick.Controls
import QtTest
import Velmoran

Item {
    id: host
    width: 390
    height: 780

    Component {
        id: fakeController
        QtObject {
            property string mode: "choose"
            property bool loading: true
            property string error: ""
            property string token: ""
            property string link: token === "" ? "" : "velmoran://join?token=" + token
            property int secondsLeft: 0
            property string countdownText: "Действителен " + Math.floor(secondsLeft / 60) + ":"
                                           + String(secondsLeft % 60).padStart(2, "0")
            property bool urgent: secondsLeft <= 59
            property var calls: []
            function showCode() { calls = calls.concat(["showCode"]) }
            function back() { calls = calls.concat(["back"]) }
            function generateToken() { calls = calls.concat(["generateToken"]) }
            function close() { calls = calls.concat(["close"]) }
        }
    }

    Component {
        id: sheetComponent
        ShareBottomSheet {}
    }

    TestCase {
        name: "ShareBottomSheet"
        when: windowShown

        function make(props) {
            // Kept until the end of the run: screens are destroyed before their controller.
            const controller = fakeController.createObject(host, props || {})
            const sheet = createTemporaryObject(sheetComponent, host, { controller: controller })
            sheet.open()
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function part(sheet, name) {
            const item = findChild(sheet.contentItem, name)
            verify(item !== null, name)
            return item
        }

        function test_choose_page() {
            const sheet = make({})
            verify(part(sheet, "choosePage").visible)
            verify(!part(sheet, "showPage").visible)
            mouseClick(part(sheet, "showQrOption"))
            compare(sheet.controller.calls, ["showCode"])
        }

        function test_close_button_closes_and_stops() {
            const sheet = make({})
            mouseClick(part(sheet, "closeButton"))
            tryCompare(sheet, "visible", false)
            compare(sheet.controller.calls, ["close"])
        }

        function test_show_page_states_data() {
            return [
                { tag: "loading", props: { mode: "show", loading: true }, area: "loadingArea" },
                { tag: "error", props: { mode: "show", loading: false, error: "Доступно только на платном плане" },
                  area: "errorArea" },
                { tag: "code", props: { mode: "show", loading: false, token: "t1", secondsLeft: 200 },
                  area: "codeArea" },
            ]
        }

        function test_show_page_states(data) {
            const sheet = make(data.props)
            verify(part(sheet, "showPage").visible)
            for (const area of ["loadingArea", "errorArea", "codeArea"])
                compare(part(sheet, area).visible, area === data.area, area)
            if (data.area === "errorArea") {
                compare(part(sheet, "errorText").text, "Доступно только на платном плане")
                compare(String(part(sheet, "errorText").color), "#e53935")
            }
        }

        function test_code_and_countdown_data() {
            return [
                { tag: "5:00", seconds: 300, text: "Действителен 5:00", colour: "#9e9e9e" },
                { tag: "1:00", seconds: 60, text: "Действителен 1:00", colour: "#9e9e9e" },
                { tag: "0:59", seconds: 59, text: "Действителен 0:59", colour: "#e53935" },
            ]
        }

        function test_code_and_countdown(data) {
            const sheet = make({ mode: "show", loading: false, token: "abc", secondsLeft: data.seconds })
            const code = part(sheet, "qrCode")
            compare(code.text, "velmoran://join?token=abc")
            verify(code.valid)
            compare(code.width, 200)
            compare(part(sheet, "qrPanel").opacity, 1)
            verify(part(sheet, "countdownRow").visible)
            verify(!part(sheet, "expiredRow").visible)
            compare(part(sheet, "countdownText").text, data.text)
            compare(String(part(sheet, "countdownText").color), data.colour)
        }

        function test_expired_code_dims_and_offers_renewal() {
            const sheet = make({ mode: "show", loading: false, token: "abc", secondsLeft: 1 })
            sheet.controller.secondsLeft = 0
            tryCompare(part(sheet, "qrPanel"), "opacity", 0.3, 1000)
            verify(part(sheet, "expiredRow").visible)
            verify(!part(sheet, "countdownRow").visible)
            mouseClick(part(sheet, "renewButton"))
            compare(sheet.controller.calls, ["generateToken"])
        }

        function test_back_arrow() {
            const sheet = make({ mode: "show", loading: false, token: "abc", secondsLeft: 100 })
            mouseClick(part(sheet, "backButton"))
            compare(sheet.controller.calls, ["back"])
        }
    }
}
