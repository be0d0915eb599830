import QtQuick
import Qt5Compat.GraphicalEffects

// A glow around a rounded rectangle. Qt Quick's software renderer runs no shaders, so there the
// glow is drawn as a few fading outlines instead of a blurred halo; focus stays just as visible.
Item {
    id: glow

    property real glowRadius: 10
    property real spread: 0
    property real cornerRadius: 0
    property color color: "white"
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software

    RectangularGlow {
        anchors.fill: parent
        visible: glow.shaders
        glowRadius: glow.glowRadius
        spread: glow.spread
        cornerRadius: glow.cornerRadius
        color: glow.color
    }

    Repeater {
        model: glow.shaders ? 0 : 4

        Rectangle {
            required property int index
            readonly property real inset: glow.glowRadius * index / 4
            anchors.fill: parent
            anchors.margins: -glow.glowRadius + inset
            radius: Math.max(0, glow.cornerRadius - inset)
            color: "transparent"
            border.width: Math.max(1, glow.glowRadius / 4)
            border.color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b,
                                  glow.color.a * (index + 1) / 5)
        }
    }
}
