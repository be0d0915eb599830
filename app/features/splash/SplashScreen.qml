import QtQuick
import Velmoran

// Accent-red page with three white dots that grow and brighten in turn.
Rectangle {
    id: splash

    // The controller value: 0 to 1 and back over 900 ms each way, for as long as the screen lives.
    property real phase: 0
    property alias running: cycle.running

    function dotFactor(index) {
        let t = phase - 0.3 * index
        if (t < 0)
            t += 1
        t = Math.max(0, Math.min(1, t))
        return 0.5 * t + 0.5
    }

    color: "#E53935"

    PulseClock {
        id: cycle
        running: true
        duration: 900
        framesPerSecond: 30
        onValueChanged: splash.phase = value
    }

    Row {
        anchors.centerIn: parent

        Repeater {
            model: 3

            Item {
                required property int index
                readonly property real factor: splash.dotFactor(index)

                width: dot.width + 16
                height: 20

                Rectangle {
                    id: dot
                    objectName: "splashDot" + parent.index
                    anchors.centerIn: parent
                    width: 20 * parent.factor
                    height: width
                    radius: width / 2
                    color: "white"
                    opacity: parent.factor
                }
            }
        }
    }
}
