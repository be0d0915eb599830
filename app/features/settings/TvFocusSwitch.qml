import QtQuick
import Velmoran

// An on/off switch that reports the wanted value instead of flipping itself. With focus it glows
// accent red; Select or Enter asks for the opposite value.
Item {
    id: control

    property bool value: false
    property color activeColor: "#E53935"
    // The personal list's switch is a plain one: no glow and no keys.
    property bool focusable: true

    signal changeRequested(bool newValue)

    implicitWidth: 52
    implicitHeight: 32
    activeFocusOnTab: focusable

    Keys.onPressed: (event) => {
        if (!control.focusable || event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
            control.changeRequested(!control.value)
            event.accepted = true
        }
    }

    SoftGlow {
        objectName: "focusGlow"
        anchors.fill: track
        glowRadius: 8
        spread: 0.2
        cornerRadius: track.radius + glowRadius
        color: Qt.rgba(0.898, 0.224, 0.208, 0.5)
        opacity: control.focusable && control.activeFocus ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: control.value ? control.activeColor
                             : (control.focusable && control.activeFocus ? Qt.rgba(0.898, 0.224, 0.208, 0.3)
                                                                          : "#2A2A2A")
        border.width: control.value ? 0 : 2
        border.color: "#8A8A8A"
        Behavior on color { ColorAnimation { duration: 150 } }

        Rectangle {
            id: thumb
            readonly property real size: control.value ? 24 : 16
            width: size
            height: size
            radius: size / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.value ? parent.width - size - 4 : 8
            color: control.value ? "white" : "#8A8A8A"
            Behavior on x { NumberAnimation { duration: 150 } }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: control.changeRequested(!control.value)
    }
}
