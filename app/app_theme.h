/*
 * Declares the theme record the screens read: a copyable value of colours, outline widths, a focus
 * elevation and a transition time, published to Qt's meta-object system as read-only properties.
 * buildTheme fills it; a default value holds invalid colours and zero numbers.
 */
#pragma once

#include <QColor>
#include <QMetaType>

namespace velmoran {

// The one dark theme; every colour is ARGB as the screens use it.
struct AppTheme final {
    // Q_GADGET gives the struct meta-object properties without QObject, so it stays a plain value
    // that can be copied into QML.
    Q_GADGET
    Q_PROPERTY(QColor seed MEMBER seed CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor pageBackground MEMBER pageBackground CONSTANT)
    Q_PROPERTY(QColor focus MEMBER focus CONSTANT)
    Q_PROPERTY(QColor topBarBackground MEMBER topBarBackground CONSTANT)
    Q_PROPERTY(QColor navBackground MEMBER navBackground CONSTANT)
    Q_PROPERTY(QColor navSelected MEMBER navSelected CONSTANT)
    Q_PROPERTY(QColor navUnselected MEMBER navUnselected CONSTANT)
    Q_PROPERTY(QColor connected MEMBER connected CONSTANT)
    Q_PROPERTY(QColor transitional MEMBER transitional CONSTANT)
    Q_PROPERTY(QColor focusOverlay MEMBER focusOverlay CONSTANT)
    Q_PROPERTY(QColor raisedFocusOutline MEMBER raisedFocusOutline CONSTANT)
    Q_PROPERTY(int raisedFocusOutlineWidth MEMBER raisedFocusOutlineWidth CONSTANT)
    Q_PROPERTY(int raisedFocusElevation MEMBER raisedFocusElevation CONSTANT)
    Q_PROPERTY(QColor focusedButtonBackground MEMBER focusedButtonBackground CONSTANT)
    Q_PROPERTY(QColor focusedTextButtonForeground MEMBER focusedTextButtonForeground CONSTANT)
    Q_PROPERTY(QColor iconButtonFocusOutline MEMBER iconButtonFocusOutline CONSTANT)
    Q_PROPERTY(int iconButtonFocusOutlineWidth MEMBER iconButtonFocusOutlineWidth CONSTANT)
    Q_PROPERTY(int themeChangeMs MEMBER themeChangeMs CONSTANT)

public:
    // CONSTANT properties have no change signal, so a binding reads each field once and a later
    // change to a member is not announced.
    QColor seed;
    QColor primary;
    QColor surface;
    QColor pageBackground;
    QColor focus;
    QColor topBarBackground;
    QColor navBackground;
    QColor navSelected;
    QColor navUnselected;
    QColor connected;
    QColor transitional;
    QColor focusOverlay;
    QColor raisedFocusOutline;
    // The numbers start at zero; only buildTheme sets them.
    int raisedFocusOutlineWidth = 0;
    int raisedFocusElevation = 0;
    QColor focusedButtonBackground;
    QColor focusedTextButtonForeground;
    QColor iconButtonFocusOutline;
    int iconButtonFocusOutlineWidth = 0;
    int themeChangeMs = 0;
};

[[nodiscard]] AppTheme buildTheme();

} // namespace velmoran

// Registers the type so an AppTheme can be held in a QVariant.
Q_DECLARE_METATYPE(velmoran::AppTheme)
