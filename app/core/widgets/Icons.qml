pragma Singleton
import QtQuick

// The Material icon fonts and the code points the screens use.
QtObject {
    readonly property FontLoader filledLoader: FontLoader {
        source: "qrc:/velmoran/fonts/MaterialIcons-Regular.ttf"
    }
    readonly property FontLoader outlinedLoader: FontLoader {
        source: "qrc:/velmoran/fonts/material-icons-outlined.woff"
    }
    readonly property string filled: filledLoader.name
    readonly property string outlined: outlinedLoader.name

    readonly property string shield: "\ue9e0"
    readonly property string globe: "\ue80b"
    readonly property string devices: "\ue1b1"
    readonly property string settings: "\ue8b8"
    readonly property string power: "\ue8ac"
    readonly property string bolt: "\uea0b"
}
