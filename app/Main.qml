import QtQuick
import Velmoran

// The application shell: shows the screen of the router's current location.
Item {
    id: root

    function topLevel(screen) {
        return screen === "splash" ? splashPage : Pages.top(screen)
    }

    // Called once the first frame is out: everything but the splash compiles then.
    function preloadScreens() {
        Pages.preload()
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
        sourceComponent: AppRouter.inShell ? Pages.component("ShellPage") : root.topLevel(AppRouter.screen)
    }

    Component {
        id: splashPage
        SplashScreen {}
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
