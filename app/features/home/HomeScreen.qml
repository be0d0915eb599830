import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmoran

// The first tab: plan and end date, the big button, status, location and notices.
Rectangle {
    id: home

    // Connection state and the session's subscription, bound by the caller.
    property string status: "disconnected"
    property string errorCode: ""
    property var connectedServer: null
    property string switchNotice: ""
    property var subscription: null
    property bool autoMode: true
    property bool isTv: false
    // function () -> Server or null; function () -> text or ""
    property var loadLastServer: null
    property var popCrashLog: null

    signal toggleRequested()
    signal switchNoticeShown()
    signal navigate(string location)

    // Screen state.
    property var rememberedServer: null
    property string crashText: ""
    property string quote: ""
    property color shownColour: statusColour(status)
    readonly property real pulse: pulseAnimation.value
    readonly property bool busy: status === "connecting" || status === "disconnecting"
    readonly property bool hasActiveSubscription: subscription !== null && subscription !== undefined
                                                  && subscription.isActive
    readonly property var displayedServer: (!autoMode || status === "connected") ? rememberedServer : null

    readonly property string quoteAuthor: "Аркадий Пакетов"
    readonly property var quotes: [
        "Мой трафик ходит в плаще и тёмных очках. На всякий случай.",
        "Публичный Wi-Fi в кафе бесплатный. Платите вы потом.",
        "Хороший пинг не купишь, но сервер поближе выбрать можно.",
        "Я не параноик. Просто мои пакеты путешествуют инкогнито.",
        "Шифрование — это когда даже провайдеру неловко подглядывать.",
        "Пароль «123456» — это не пароль, а приглашение.",
        "Туннель — коридор, в котором никто не задаёт лишних вопросов.",
        "Кажется, что за вами следят? Включите защиту и перестаньте казаться.",
        "Кнопка одна, а спокойствия хватает на весь день.",
        "Лучший сервер тот, до которого пинг короче моего терпения.",
        "Интернет без защиты — как дверь без замка: удобно всем, кроме вас."
    ]

    function statusColour(s) {
        switch (s) {
        case "connected": return "#4CAF50"
        case "connecting":
        case "disconnecting": return "#FF9800"
        default: return "#E53935"
        }
    }

    function statusWord(s) {
        switch (s) {
        case "connected": return "CONNECTED"
        case "connecting": return "CONNECTING..."
        case "disconnecting": return "DISCONNECTING..."
        default: return "DISCONNECTED"
        }
    }

    function statusLine(s) {
        switch (s) {
        case "connected": return "Соединение защищено"
        case "connecting": return "Устанавливается соединение"
        case "disconnecting": return "Отключение..."
        default: return "Соединение не защищено"
        }
    }

    function press() {
        if (!hasActiveSubscription) {
            home.navigate("/settings")
            return
        }
        home.toggleRequested()
    }

    function remember(server) {
        if (server && (!rememberedServer || rememberedServer.id !== server.id || rememberedServer !== server))
            rememberedServer = server
    }

    color: "#080808"

    onConnectedServerChanged: remember(connectedServer)

    onStatusChanged: {
        colourAnimation.from = shownColour
        colourAnimation.to = statusColour(status)
        colourAnimation.restart()
        // From the new status itself: the busy binding may not have caught up yet.
        if (status === "connecting" || status === "disconnecting") {
            pulseAnimation.running = true
        } else {
            pulseAnimation.running = false
        }
        if (status === "connected")
            quote = quotes[Math.floor(Math.random() * quotes.length)]
        else if (status === "disconnected")
            quote = ""
    }

    property string lastNotice: ""
    onSwitchNoticeChanged: {
        if (switchNotice !== "" && switchNotice !== lastNotice) {
            toast.show(switchNotice)
            home.switchNoticeShown()
        }
        lastNotice = switchNotice
    }

    Component.onCompleted: {
        remember(connectedServer)
        if (!autoMode && loadLastServer) {
            const last = loadLastServer()
            if (last && !rememberedServer)
                rememberedServer = last
        }
        Qt.callLater(afterFirstFrame)
    }

    function afterFirstFrame() {
        shownColour = statusColour(status)
        // The glow stays still until the status next changes, even when opened mid-connection.
        pulseAnimation.running = false
        if (popCrashLog) {
            const text = popCrashLog()
            if (text)
                crashText = text
        }
        dialogsDelay.start()
    }

    ColorAnimation {
        id: colourAnimation
        target: home
        property: "shownColour"
        duration: 600
    }

    // 0 to 1 and back, 1800 ms each way. The glow's alpha moves by under 3 of 255 levels per
    // frame at 12 frames a second.
    PulseClock {
        id: pulseAnimation
        duration: 1800
        framesPerSecond: 12
    }

    Timer {
        id: dialogsDelay
        interval: 800
        onTriggered: {
            if (HomeRules.takeWelcome(home.subscription ? home.subscription : null))
                welcome.open()
            else
                warningDelay.start()
        }
    }

    Timer {
        id: warningDelay
        interval: 300
        onTriggered: {
            const days = HomeRules.takeSubscriptionWarning(home.subscription ? home.subscription : null)
            if (days > 0) {
                warning.daysLeft = days
                warning.open()
            }
        }
    }

    WelcomeDialog {
        id: welcome
        onClosed: warningDelay.start()
    }

    SubscriptionWarningDialog {
        id: warning
        onRenew: home.navigate("/settings")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 16
        anchors.bottomMargin: 74
        spacing: 0

        RowLayout {
            Layout.fillWidth: true

            Column {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "planName"
                    text: HomeRules.shortPlanName(home.subscription ? home.subscription.planName : "")
                    color: "white"
                    font.pixelSize: 24
                    font.bold: true
                }

                Text {
                    objectName: "planEnd"
                    text: home.hasActiveSubscription
                          ? "До " + HomeRules.formatEndDate(home.subscription.endDate)
                          : "Нет подписки"
                    color: home.hasActiveSubscription ? "#8A8A8A" : "#E53935"
                    font.pixelSize: 13
                }
            }

            TvFocusable {
                objectName: "settingsButton"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                cornerRadius: 12
                onActivated: home.navigate("/settings")

                Rectangle {
                    width: 40
                    height: 40
                    radius: 12
                    color: "#161616"

                    Text {
                        anchors.centerIn: parent
                        text: Icons.settings
                        font.family: Icons.filled
                        font.pixelSize: 22
                        color: "#B0B0B0"
                    }
                }
            }
        }

        HomeBanner {
            objectName: "crashBanner"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: home.crashText !== ""
            tint: "#FF9800"
            icon: "\ue160"
            text: home.crashText
            fontSize: 11

            TapHandler { onTapped: home.crashText = "" }
        }

        Item { Layout.fillHeight: true }

        PowerButton {
            id: powerButton
            objectName: "powerButton"
            Layout.alignment: Qt.AlignHCenter
            isTv: home.isTv
            tint: home.shownColour
            intensity: home.busy ? 0.5 + 0.5 * home.pulse : 1
            busy: home.busy
            focus: home.isTv
            onActivated: home.press()
        }

        Text {
            objectName: "statusWord"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: home.statusWord(home.status)
            color: home.shownColour
            font.pixelSize: 13
            font.bold: true
            font.letterSpacing: 2
        }

        Text {
            objectName: "statusLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            text: home.statusLine(home.status)
            color: "#8A8A8A"
            font.pixelSize: 13
        }

        Text {
            Layout.topMargin: 24
            text: "ЛОКАЦИЯ"
            color: "#8A8A8A"
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 1.5
        }

        LocationCard {
            objectName: "locationCard"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.preferredHeight: 80
            server: home.displayedServer
            connected: home.status === "connected"
            onActivated: home.navigate("/locations")
        }

        HomeBanner {
            objectName: "noNetworkBanner"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: home.errorCode === "NO_NETWORK"
            tint: "#FF9800"
            icon: "\ue648"
            text: "Нет подключения к сети"
        }

        HomeBanner {
            objectName: "expiredBanner"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: home.errorCode === "SUBSCRIPTION_EXPIRED"
            tint: "#E53935"
            icon: "\ue002"
            text: "Подписка истекла"
            actionText: "Продлить"
            onAction: home.navigate("/settings")
        }

        Item { Layout.fillHeight: true }

        QuoteArea {
            objectName: "quoteArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 90
            quote: home.quote
            author: home.quoteAuthor
        }

        Item { Layout.fillHeight: true }
        Item { Layout.preferredHeight: 8 }
    }

    Rectangle {
        id: toast
        objectName: "switchToast"

        function show(text) {
            toastText.text = text
            visible = true
            toastTimer.restart()
        }

        visible: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        anchors.bottomMargin: 80
        height: toastText.implicitHeight + 28
        radius: 12
        color: "#2A2A2A"

        Text {
            id: toastText
            anchors.fill: parent
            anchors.margins: 14
            color: "white"
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }

        Timer {
            id: toastTimer
            interval: 4000
            onTriggered: toast.visible = false
        }
    }
}
