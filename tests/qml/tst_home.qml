import QtQuick
import QtTest
import Velmoran

Item {
    id: host
    width: 390
    height: 780

    QtObject {
        id: fakes
        property int crashPops: 0
        property string storedCrash: ""
        property var lastServer: null
        function popCrashLog() {
            crashPops += 1
            const text = storedCrash
            storedCrash = ""
            return text
        }
        function loadLastServer() { return lastServer }
    }

    Component {
        id: homeComponent
        HomeScreen {
            anchors.fill: parent
            popCrashLog: fakes.popCrashLog
            loadLastServer: fakes.loadLastServer
        }
    }

    SignalSpy { id: toggleSpy; signalName: "toggleRequested" }
    SignalSpy { id: navigateSpy; signalName: "navigate" }
    SignalSpy { id: noticeSpy; signalName: "switchNoticeShown" }

    TestCase {
        name: "HomeScreen"
        when: windowShown

        function server(code, country) {
            return { id: "s-" + code, countryCode: code, country: country }
        }

        function subscription(active, plan) {
            return { isActive: active, planName: plan, daysLeft: 20,
                     endDate: new Date(2030, 0, 5, 12, 0, 0) }
        }

        function make(props) {
            const home = createTemporaryObject(homeComponent, host, props || {})
            for (const spy of [toggleSpy, navigateSpy, noticeSpy]) {
                spy.clear()
                spy.target = home
            }
            return home
        }

        function text(home, name) {
            return findChild(home, name).text
        }

        function test_status_texts_data() {
            return [
                { tag: "disconnected", status: "disconnected", word: "DISCONNECTED", line: "Соединение не защищено" },
                { tag: "connecting", status: "connecting", word: "CONNECTING...", line: "Устанавливается соединение" },
                { tag: "connected", status: "connected", word: "CONNECTED", line: "Соединение защищено" },
                { tag: "disconnecting", status: "disconnecting", word: "DISCONNECTING...", line: "Отключение..." },
            ]
        }

        function test_status_texts(data) {
            const home = make({ status: data.status })
            compare(text(home, "statusWord"), data.word)
            compare(text(home, "statusLine"), data.line)
            compare(findChild(home, "powerSpinner").visible,
                    data.status === "connecting" || data.status === "disconnecting")
        }

        function test_header_data() {
            return [
                { tag: "no subscription", sub: null, plan: "Velmoran", end: "Нет подписки" },
                { tag: "inactive", sub: subscription(false, "Premium Year"), plan: "Premium", end: "Нет подписки" },
                { tag: "active", sub: subscription(true, "Free Trial"), plan: "Free", end: "До 05.01.2030" },
            ]
        }

        function test_header(data) {
            const home = make({ subscription: data.sub })
            compare(text(home, "planName"), data.plan)
            compare(text(home, "planEnd"), data.end)
        }

        function test_button_without_subscription_goes_to_settings() {
            const home = make({ subscription: subscription(false, "Premium") })
            mouseClick(findChild(home, "powerButton"))
            compare(toggleSpy.count, 0)
            compare(navigateSpy.signalArguments[0][0], "/settings")
        }

        function test_button_with_subscription_toggles() {
            const home = make({ subscription: subscription(true, "Premium") })
            mouseClick(findChild(home, "powerButton"))
            compare(toggleSpy.count, 1)
            compare(navigateSpy.count, 0)
        }

        function test_location_card_in_automatic_mode() {
            const home = make({ autoMode: true })
            compare(text(home, "locationTitle"), "Автоматически")
            compare(text(home, "locationStatus"), "Лучший сервер по пингу")
            home.connectedServer = server("de", "Germany")
            home.status = "connected"
            compare(text(home, "locationTitle"), "Germany")
            compare(text(home, "locationStatus"), "Подключен")
            home.status = "disconnected"
            compare(text(home, "locationTitle"), "Автоматически")
        }

        function test_pinned_mode_shows_last_server_after_restart() {
            fakes.lastServer = server("nl", "Netherlands")
            const home = make({ autoMode: false })
            compare(text(home, "locationTitle"), "Netherlands")
            compare(text(home, "locationStatus"), "Отключен")
            fakes.lastServer = null
        }

        function test_error_banners_data() {
            return [
                { tag: "none", code: "", network: false, expired: false },
                { tag: "no network", code: "NO_NETWORK", network: true, expired: false },
                { tag: "expired", code: "SUBSCRIPTION_EXPIRED", network: false, expired: true },
                { tag: "other codes are not shown", code: "START_ERROR", network: false, expired: false },
            ]
        }

        function test_error_banners(data) {
            const home = make({ errorCode: data.code })
            compare(findChild(home, "noNetworkBanner").visible, data.network)
            compare(findChild(home, "expiredBanner").visible, data.expired)
        }

        // Shown when a state brings a notice that differs from the previous state's: a later
        // state that keeps the same notice shows nothing, a notice that comes back after a state
        // without one is news again.
        function test_switch_notice_shown_once() {
            const notice = "Переключились на Helsinki (Finland)"
            const home = make({ status: "connecting" })
            home.switchNotice = notice
            compare(noticeSpy.count, 1)
            verify(findChild(home, "switchToast").visible)
            home.status = "connected"
            home.switchNotice = notice
            compare(noticeSpy.count, 1)
            home.switchNotice = ""
            compare(noticeSpy.count, 1)
            home.switchNotice = notice
            compare(noticeSpy.count, 2)
            home.switchNotice = "Переключились на Riga (Latvia)"
            compare(noticeSpy.count, 3)
        }

        function test_crash_banner_once_per_creation() {
            fakes.storedCrash = "VPN start failed"
            fakes.crashPops = 0
            const home = make({})
            tryCompare(fakes, "crashPops", 1)
            const banner = findChild(home, "crashBanner")
            verify(banner.visible)
            mouseClick(banner)
            verify(!banner.visible)
            const again = make({})
            tryCompare(fakes, "crashPops", 2)
            verify(!findChild(again, "crashBanner").visible)
        }

        function test_quote_while_connected() {
            const home = make({})
            home.status = "connected"
            verify(home.quote !== "")
            verify(home.quotes.indexOf(home.quote) >= 0)
            home.status = "disconnected"
            compare(home.quote, "")
            compare(home.quotes.length, 11)
        }

        // Opened mid-connection, the glow holds still; the next status change starts its pulse.
        function test_pulse_waits_for_a_status_change() {
            const home = make({ status: "connecting" })
            wait(300)
            compare(home.pulse, 0)
            home.status = "disconnecting"
            tryVerify(() => home.pulse > 0, 1000)
            home.status = "connected"
            compare(home.pulse, 0)
        }

        // Focus adds a white glow; the one in the status colour stays.
        function test_focus_glow_adds_to_the_status_glow() {
            const home = make({ status: "connected" })
            const button = findChild(home, "powerButton")
            const statusGlow = findChild(button, "statusGlow")
            const colourBefore = statusGlow.color
            verify(!findChild(button, "focusGlow").visible)
            button.forceActiveFocus()
            verify(button.activeFocus)
            verify(findChild(button, "focusGlow").visible)
            compare(statusGlow.color, colourBefore)
            verify(statusGlow.color.a > 0)
        }

        function test_tv_sizes() {
            const home = make({ isTv: true })
            compare(findChild(home, "powerButton").width, 150)
            compare(findChild(home, "powerDisc").width, 108)
            const desktop = make({ isTv: false })
            compare(findChild(desktop, "powerButton").width, 240)
            compare(findChild(desktop, "powerDisc").width, 172)
        }
    }
}
