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
            property bool loading: false
            property string error: ""
            property int joins: 0
            function join() { joins += 1 }
        }
    }

    Component {
        id: joinComponent
        JoinScreen { anchors.fill: parent; token: "share-token" }
    }

    SignalSpy { id: navigateSpy; signalName: "navigate" }

    TestCase {
        name: "JoinScreen"
        when: windowShown

        function make(props) {
            // Kept until the end of the run: screens are destroyed before their controller.
            const controller = fakeController.createObject(host, props || {})
            const screen = createTemporaryObject(joinComponent, host, { controller: controller })
            navigateSpy.clear()
            navigateSpy.target = screen
            return screen
        }

        function test_error_box_data() {
            return [
                { tag: "none", error: "", shown: false },
                { tag: "message", error: "Эта ссылка уже была использована", shown: true },
            ]
        }

        function test_error_box(data) {
            const screen = make({ error: data.error })
            compare(findChild(screen, "errorBox").visible, data.shown)
            if (data.shown)
                compare(findChild(screen, "errorText").text, data.error)
        }

        function test_button_joins_unless_busy_data() {
            return [
                { tag: "idle", loading: false, joins: 1 },
                { tag: "loading", loading: true, joins: 0 },
            ]
        }

        function test_button_joins_unless_busy(data) {
            const screen = make({ loading: data.loading })
            const button = findChild(screen, "joinButton")
            compare(findChild(button, "spinner").visible, data.loading)
            mouseClick(button)
            compare(screen.controller.joins, data.joins)
        }

        function test_cancel_goes_to_login() {
            const screen = make({})
            mouseClick(findChild(screen, "cancelButton"))
            compare(navigateSpy.count, 1)
            compare(navigateSpy.signalArguments[0][0], "/login")
        }

        function test_own_controller_takes_the_route_token() {
            const screen = createTemporaryObject(joinComponent, host, {})
            compare(screen.controller.token, "share-token")
            verify(!screen.controller.loading)
        }
    }
}
