/*
 * Fills the app's single theme with fixed values; each colour is a 32-bit ARGB word turned into a
 * QColor by fromRgba, so its top byte is the alpha.
 */
#include "app_theme.h"

namespace velmoran {
namespace {
// Keeps the alpha byte, which QColor's plain RGB constructor would drop.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}
} // namespace

AppTheme buildTheme() {
    AppTheme theme;
    theme.seed = argb(0xFFE53935);
    theme.primary = argb(0xFFE53935);
    theme.surface = argb(0xFF121212);
    theme.pageBackground = argb(0xFF121212);
    // Same low three bytes as primary, with a smaller alpha byte.
    theme.focus = argb(0x55E53935);
    theme.topBarBackground = argb(0xFF121212);
    theme.navBackground = argb(0xFF1E1E1E);
    theme.navSelected = argb(0xFFE53935);
    theme.navUnselected = argb(0xFF757575);
    theme.connected = argb(0xFF4CAF50);
    theme.transitional = argb(0xFFFF9800);
    theme.focusOverlay = argb(0x3DFFFFFF);       // white at 24 %
    theme.raisedFocusOutline = argb(0xB3FFFFFF); // white at 70 %
    theme.raisedFocusOutlineWidth = 2;
    theme.raisedFocusElevation = 8;
    theme.focusedButtonBackground = argb(0xFF2A2A2A);
    theme.focusedTextButtonForeground = argb(0xFFFFFFFF);
    theme.iconButtonFocusOutline = argb(0x8AFFFFFF); // white at 54 %
    theme.iconButtonFocusOutlineWidth = 1;
    theme.themeChangeMs = 200;
    return theme;
}

} // namespace velmoran
