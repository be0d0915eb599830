import QtQuick
import QtQuick.Controls.Material as M
import Velmoran

// The stock round button, an icon button of the theme: focused, a dark fill, the white overlay
// and a thin white outline.
M.RoundButton {
    id: button

    FocusLook {
        control: button
        focusedFill: App.theme.focusedButtonBackground
        outline: App.theme.iconButtonFocusOutline
        outlineWidth: App.theme.iconButtonFocusOutlineWidth
    }
}
