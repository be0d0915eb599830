import QtQuick
import Velmoran

// A short message floating at the bottom of the screen for a few seconds.
Rectangle {
    id: message

    property alias text: label.text

    function show(text) {
        label.text = text
        visible = true
        hideTimer.restart()
    }

    visible: false
    width: Math.min(parent.width - 32, label.implicitWidth + 40)
    height: label.implicitHeight + 28
    radius: 10
    color: "#323232"
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    z: 10

    Text {
        id: label
        anchors.centerIn: parent
        width: parent.width - 40
        color: "white"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: message.visible = false
    }
}
