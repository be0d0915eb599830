import QtQuick
import Velmoran

// The floating message bar. A message that replaces drops the one on screen and any waiting;
// the others wait their turn.
Rectangle {
    id: bar

    property var pending: []
    property int duration: 0
    property bool isError: false
    readonly property alias text: label.text

    function show(text, error, durationMs, replace) {
        const message = { text: text, isError: error, duration: durationMs }
        if (replace) {
            pending = []
            present(message)
        } else if (visible) {
            pending = pending.concat([message])
        } else {
            present(message)
        }
    }

    function present(message) {
        label.text = message.text
        isError = message.isError
        duration = message.duration
        visible = true
        hideTimer.interval = message.duration
        hideTimer.restart()
    }

    function next() {
        if (pending.length === 0) {
            visible = false
            return
        }
        const message = pending[0]
        pending = pending.slice(1)
        present(message)
    }

    objectName: "messageBar"
    visible: false
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 16
    anchors.bottomMargin: 96
    height: label.implicitHeight + 28
    radius: 14
    color: isError ? "#E53935" : "#1E1E1E"
    z: 20

    Text {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        color: "white"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Timer {
        id: hideTimer
        onTriggered: bar.next()
    }
}
