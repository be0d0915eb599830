import QtQuick
import QtQuick.Controls
import Velmoran

// Route "/login": sign-in by e-mail code, with QR sign-in beside it. Wider than 800 pixels it
// shows two panes, otherwise one column; both share one state, so resizing keeps what was typed.
FocusScope {
    id: screen

    readonly property LoginController controller: login
    readonly property bool wide: width > 800
    readonly property Item layout: layoutLoader.item
    readonly property var qrSheet: sheetLoader.item
    readonly property var deviceLimitDialog: limitLoader.item

    // Back with nothing focused: the platform's request to leave the application.
    signal leaveRequested()

    // A back request first takes the focus from whatever control holds it. Escape on the
    // desktop does only that: it never closes the window.
    function back(mayLeave) {
        const focused = Window.activeFocusItem
        if (focused && focused !== screen) {
            focused.focus = false
            layoutLoader.focus = false
            screen.forceActiveFocus()
            return
        }
        if (mayLeave)
            screen.leaveRequested()
    }

    function openQrSheet() {
        sheetLoader.active = true
    }

    focus: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape) {
            screen.back(event.key === Qt.Key_Back || Tv.isTv)
            event.accepted = true
        }
    }

    LoginController {
        id: login
    }

    Rectangle {
        anchors.fill: parent
        color: "#121212"
    }

    Loader {
        id: layoutLoader
        anchors.fill: parent
        sourceComponent: screen.wide ? tvLayout : phoneLayout
    }

    Component {
        id: phoneLayout
        LoginPhoneLayout {
            controller: login
            onQrRequested: screen.openQrSheet()
        }
    }

    Component {
        id: tvLayout
        LoginTvLayout {
            controller: login
        }
    }

    // The QR sign-in sheet: created when opened, gone (timers and all) when closed.
    Loader {
        id: sheetLoader
        active: false
        sourceComponent: Popup {
            id: sheet
            objectName: "qrSheet"
            parent: Overlay.overlay
            modal: true
            dim: false
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            x: 0
            y: parent.height - height
            width: parent.width
            height: Math.min(parent.height - 40, sheetContent.implicitHeight + 24)
            topPadding: 0
            bottomPadding: 16
            leftPadding: 20
            rightPadding: 20
            background: Rectangle {
                color: "#1A1A1A"
                radius: 24
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: parent.radius
                    color: parent.color
                }
            }
            onClosed: sheetLoader.active = false
            Component.onCompleted: open()

            contentItem: QrLoginContent {
                id: sheetContent
                onCloseRequested: sheet.close()
            }
        }
    }

    Loader {
        id: limitLoader
        active: login.deviceLimitOpen
        sourceComponent: DeviceLimitDialog {
            parent: Overlay.overlay
            email: login.pendingEmail
            code: login.pendingCode
            onDeleted: login.deviceDeleted()
            onCancelled: login.deviceLimitCancelled()
            Component.onCompleted: open()
        }
    }
}
