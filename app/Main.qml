import QtQuick
import Velmoran

// The application shell: shows the screen of the router's current location.
Item {
    id: root

    function topLevel(screen) {
        if (screen === "splash")
            return splashPage
        if (screen === "")
            return notFoundPage
        if (screen === "login")
            return loginPage
        if (screen === "register")
            return registerPage
        if (screen === "bindEmail")
            return bindEmailPage
        if (screen === "qrConfirm")
            return qrConfirmPage
        if (screen === "join")
            return joinPage
        return notFoundPage
    }

    function tabPage(screen) {
        if (screen === "home")
            return homePage
        if (screen === "locations")
            return locationsPage
        if (screen === "devices")
            return devicesPage
        if (screen === "settings")
            return settingsPage
        if (screen === "bindTelegram")
            return bindTelegramPage
        return notFoundPage
    }

    Rectangle {
        anchors.fill: parent
        color: App.theme.pageBackground
    }

    Loader {
        id: screenLoader
        objectName: "screen"
        anchors.fill: parent
        focus: true
        sourceComponent: AppRouter.inShell ? shellPage : root.topLevel(AppRouter.screen)
    }

    Component {
        id: splashPage
        SplashScreen {}
    }

    Component {
        id: loginPage
        LoginScreen {
            onLeaveRequested: root.Window.window.close()
        }
    }

    Component {
        id: registerPage
        RegisterScreen {
            onSignedUp: AppRouter.go("/")
            onLoginRequested: AppRouter.go("/login")
        }
    }

    Component {
        id: bindEmailPage
        BindEmailScreen {
            onFinished: AppRouter.go("/")
        }
    }

    Component {
        id: qrConfirmPage
        QrConfirmScreen {
            token: AppRouter.params.token || ""
            onHome: AppRouter.go("/")
        }
    }

    Component {
        id: notFoundPage
        NotFoundScreen {
            onHome: AppRouter.go("/")
        }
    }

    Component {
        id: shellPage
        MainShell {
            location: AppRouter.matchedLocation
            page: root.tabPage(AppRouter.screen)
            onNavigate: (where) => AppRouter.go(where)
            onLeaveRequested: root.Window.window.close()
        }
    }

    Component {
        id: joinPage
        JoinScreen {
            token: AppRouter.params.token || ""
            onNavigate: (where) => AppRouter.go(where)
        }
    }

    readonly property var statusNames: ["disconnected", "connecting", "connected", "disconnecting"]

    Component {
        id: homePage
        HomeScreen {
            status: VpnFields.status
            errorCode: VpnFields.error
            connectedServer: VpnFields.server === undefined ? null : VpnFields.server
            switchNotice: Vpn.state.switchNotice
            subscription: Auth.state.hasSubscription ? Auth.state.subscription : null
            autoMode: AutoMode.enabled
            isTv: Tv.isTv
            loadLastServer: function() { return Vpn.lastServer() }
            popCrashLog: function() { return Vpn.takeCrashLog() }
            onToggleRequested: Vpn.toggleConnection()
            onSwitchNoticeShown: Vpn.dismissSwitchNotice()
            onNavigate: (where) => AppRouter.go(where)
        }
    }

    Component {
        id: locationsPage
        LocationsScreen {
            loading: Servers.loading
            failed: Servers.hasError
            servers: Servers.servers
            latencies: Ping.latencies
            connectedServerId: Vpn.state.hasServer ? Vpn.state.connectedServer.id : ""
            status: root.statusNames[Vpn.status] || "disconnected"
            onMeasureRequested: LocationChooser.measure()
            onRefreshRequested: Servers.refresh()
            onAutomaticChosen: LocationChooser.chooseAutomatic()
            onServerChosen: (server) => LocationChooser.chooseServer(server)
            onNavigate: (where) => AppRouter.go(where)
        }
    }

    Component {
        id: settingsPage
        SettingsScreen {
            controller: SettingsController {}
            onNavigate: (where) => AppRouter.go(where)
        }
    }

    Component {
        id: bindTelegramPage
        BindTelegramScreen {
            controller: BindTelegramController {}
            onNavigate: (where) => AppRouter.go(where)
        }
    }

    Component {
        id: devicesPage
        DevicesScreen {
            onNavigate: (where) => AppRouter.go(where)
        }
    }

    // Messages for the whole window, such as the one after binding Telegram.
    FloatingMessage {
        id: rootMessage
        objectName: "rootMessage"
        property bool success: false
        color: success ? "#4CAF50" : "#323232"
        // Above the floating tab bar on the tab screens.
        anchors.bottomMargin: AppRouter.inShell ? 84 : 24
    }

    Connections {
        target: DeepLinks
        function onSnackBarRequested(text, success) {
            rootMessage.success = success
            rootMessage.show(text)
        }
    }
}
