pragma Singleton
import QtQml

// The screens, compiled when first shown or, once the first frame is out, one after another
// while the splash plays: compiling every screen with the splash took longer than the rest of the
// start together.
QtObject {
    readonly property var all: ["ShellPage", "HomePage", "LocationsPage", "DevicesPage", "SettingsPage",
        "BindTelegramPage", "LoginPage", "RegisterPage", "BindEmailPage", "QrConfirmPage",
        "JoinPage", "NotFoundPage"]
    property var compiled: ({})

    function component(name) {
        if (!compiled[name])
            compiled[name] = Qt.createComponent(Qt.resolvedUrl(name + ".qml"))
        return compiled[name]
    }

    // One screen per turn of the event loop, so the splash keeps moving in between. Compiled
    // synchronously: a screen asked for before its turn is compiled there and then, and never
    // shows blank while compiling.
    function preload() {
        const name = all.find(candidate => !compiled[candidate])
        if (name !== undefined) {
            component(name)
            Qt.callLater(preload)
        }
    }

    function top(screen) {
        switch (screen) {
        case "login": return component("LoginPage")
        case "register": return component("RegisterPage")
        case "bindEmail": return component("BindEmailPage")
        case "qrConfirm": return component("QrConfirmPage")
        case "join": return component("JoinPage")
        default: return component("NotFoundPage")
        }
    }

    function tab(screen) {
        switch (screen) {
        case "home": return component("HomePage")
        case "locations": return component("LocationsPage")
        case "devices": return component("DevicesPage")
        case "settings": return component("SettingsPage")
        case "bindTelegram": return component("BindTelegramPage")
        default: return component("NotFoundPage")
        }
    }
}
