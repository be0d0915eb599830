import QtQuick
import Velmoran

// The frame around the tab screens: the page, and the floating bar over its lower edge.
Rectangle {
    id: shell

    property Component page: null
    property string location: "/"
    property bool isTv: Tv.isTv
    readonly property alias navBar: navBar

    signal navigate(string location)
    signal leaveRequested()

    function locationToIndex(where) {
        switch (where) {
        case "/locations": return 1
        case "/devices": return 2
        case "/settings": return 3
        default: return 0
        }
    }

    function onTap(index) {
        shell.navigate(["/", "/locations", "/devices", "/settings"][index])
    }

    // The back action never leaves the shell by popping: it closes the app from the bar, and
    // otherwise brings the focus to the bar.
    function back() {
        if (navBar.hasItemFocus()) {
            shell.leaveRequested()
        } else {
            navBar.focusCurrent()
        }
    }

    color: "#080808"
    focus: true

    // Escape is the remote's back key only on a TV. On the desktop it lets go of a field and
    // never closes the window (dialogs and sheets close on it by themselves).
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || (event.key === Qt.Key_Escape && shell.isTv)) {
            shell.back()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            const focused = shell.Window.activeFocusItem
            if (focused && focused !== shell)
                shell.forceActiveFocus()
            event.accepted = true
        }
    }

    Loader {
        id: pageLoader
        objectName: "shellPage"
        anchors.fill: parent
        sourceComponent: shell.page
        focus: true
        onLoaded: {
            navBar.watched = []
            navBar.refreshBackdrop()
            navBar.watchBackdrop(item)
            // Lists whose delegates or loaders fill in after the first pass.
            Qt.callLater(() => navBar.watchBackdrop(pageLoader.item))
        }
    }

    TvBottomNav {
        id: navBar
        objectName: "navBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.bottomMargin: 10
        currentIndex: shell.locationToIndex(shell.location)
        isTv: shell.isTv
        backdrop: pageLoader
        onTapped: (index) => shell.onTap(index)
    }

    // What the page shows under the bar that moves without scrolling: the server list and its
    // latencies, the connected server's mark.
    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onServersChanged() { navBar.refreshBackdrop() }
        function onLatenciesChanged() { navBar.refreshBackdrop() }
        function onConnectedServerIdChanged() { navBar.refreshBackdrop() }
        function onLoadingChanged() { navBar.refreshBackdrop() }
    }
}
