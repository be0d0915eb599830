import QtQuick
import Velmoran

// The theme's look of a focused stock button, laid over the button's background and under its
// label: a fill, the white overlay and an outline. Invisible while the button is not focused.
Rectangle {
    id: look

    // The button it belongs to; the look follows its background.
    required property Item control
    // Whether the button holds the focus from the keyboard, a remote or the program, not a tap.
    readonly property bool shown: control.activeFocus && control.focusReason !== Qt.MouseFocusReason
    property color focusedFill: "transparent"
    property color outline: "transparent"
    property int outlineWidth: 0

    objectName: "focusLook"
    z: -0.5
    visible: shown
    x: control.background ? control.background.x : 0
    y: control.background ? control.background.y : 0
    width: control.background ? control.background.width : control.width
    height: control.background ? control.background.height : control.height
    radius: control.background && control.background.radius !== undefined ? control.background.radius
                                                                           : height / 2
    color: focusedFill
    border.color: outline
    border.width: outlineWidth

    Rectangle {
        objectName: "focusOverlay"
        anchors.fill: parent
        radius: parent.radius
        color: App.theme.focusOverlay
    }
}
