import QtQuick
import QtQuick.Shapes
import Velmoran

// The big connect button: glow rings and a dark disc in the status colour, a spinner while the
// connection is changing, a power icon otherwise.
Item {
    id: button

    property color tint: "#E53935"
    // 0.5 to 1 while the pulse runs, 1 otherwise.
    property real intensity: 1
    property bool busy: false
    property bool isTv: false
    readonly property real outer: isTv ? 150 : 240
    readonly property real inner: isTv ? 108 : 172
    readonly property bool focused: activeFocus

    signal activated()

    function tinted(alpha) {
        return Qt.rgba(tint.r, tint.g, tint.b, alpha)
    }

    width: outer
    height: outer
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
            if (!event.isAutoRepeat)
                button.activated()
            event.accepted = true
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Right
                   || event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
            event.accepted = FocusNavigator.move(button, event.key)
        }
    }

    // The rings, glows and disc are flattened into one texture: while nothing about them
    // changes, a frame draws one square instead of six overlapping blended circles.
    Item {
        id: flat
        anchors.fill: parent
        layer.enabled: true

        Repeater {
            model: [
                { scale: 1, alpha: 0.05, outline: false },
                { scale: 0.875, alpha: 0.08, outline: false },
                { scale: 0.83, alpha: 0.10, outline: true }
            ]

            Rectangle {
                required property var modelData
                anchors.centerIn: parent
                width: button.outer * modelData.scale
                height: width
                radius: width / 2
                color: button.tinted(modelData.alpha * button.intensity)
                border.width: modelData.outline ? 1 : 0
                border.color: button.tinted(0.35 * button.intensity)
            }
        }

        // Soft glow around the disc in the status colour; focus adds a white one on top of it.
        Rectangle {
            objectName: "statusGlow"
            anchors.centerIn: parent
            width: button.inner + 18
            height: width
            radius: width / 2
            color: button.tinted(0.18 * button.intensity)
        }

        Rectangle {
            objectName: "focusGlow"
            anchors.centerIn: parent
            width: button.inner + 18
            height: width
            radius: width / 2
            visible: button.focused
            color: Qt.rgba(1, 1, 1, 0.10)
        }

        Rectangle {
            id: disc
            objectName: "powerDisc"
            anchors.centerIn: parent
            width: button.inner
            height: width
            radius: width / 2
            color: "#111111"
            border.width: 2
            border.color: button.focused ? "white" : button.tinted(0.9)
        }
    }

    Text {
        objectName: "powerIcon"
        anchors.centerIn: parent
        visible: !button.busy
        text: Icons.power
        font.family: Icons.filled
        font.pixelSize: button.isTv ? 42 : 64
        color: button.focused ? "white" : button.tint
    }

    Shape {
        objectName: "powerSpinner"
        anchors.centerIn: parent
        width: 56
        height: 56
        visible: button.busy

        ShapePath {
            strokeWidth: 2
            strokeColor: button.tint
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: 28
                centerY: 28
                radiusX: 27
                radiusY: 27
                startAngle: 0
                sweepAngle: 270
            }
        }

        rotation: 360 * spin.value

        PulseClock {
            id: spin
            running: button.busy
            reversing: false
            duration: 1000
            framesPerSecond: 30
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.activated()
    }
}
