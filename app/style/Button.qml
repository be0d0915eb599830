import QtQuick
import QtQuick.Controls.Material as M
import Velmoran

// The stock button with the theme's focused state. Raised: the white overlay, a higher shadow
// and a white outline. Flat (a text button): a dark fill, a white label and the overlay.
M.Button {
    id: button

    M.Material.elevation: flat ? (down || hovered ? 2 : 0)
                               : (down || focusLook.shown ? App.theme.raisedFocusElevation : 2)

    FocusLook {
        id: focusLook
        control: button
        focusedFill: button.flat ? App.theme.focusedButtonBackground : "transparent"
        outline: button.flat ? "transparent" : App.theme.raisedFocusOutline
        outlineWidth: button.flat ? 0 : App.theme.raisedFocusOutlineWidth
    }

    Binding {
        target: button.contentItem
        property: "color"
        value: App.theme.focusedTextButtonForeground
        when: button.flat && focusLook.shown && button.enabled
    }
}
