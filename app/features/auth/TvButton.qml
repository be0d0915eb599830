import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmoran

// The main action of the two-pane layout: lighter red with a white border and a glow while
// focused, a white spinner while busy.
Item {
    id: button

    property string label
    property bool busy: false
    readonly property bool focused: activeFocus

    signal clicked()

    implicitHeight: 52
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
            if (!button.busy)
                button.clicked()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    SoftGlow {
        anchors.fill: face
        anchors.margins: -2
        glowRadius: 12
        spread: 0
        cornerRadius: face.radius + glowRadius
        color: Qt.rgba(0.898, 0.224, 0.208, 0.6)
        opacity: button.focused ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    Rectangle {
        id: face
        objectName: "face"
        anchors.fill: parent
        radius: 14
        color: button.focused ? "#FF5252" : "#E53935"
        border.width: button.focused ? 2 : 0
        border.color: "white"
        opacity: button.busy ? 0.8 : 1
        Behavior on color { ColorAnimation { duration: 150 } }

        Text {
            anchors.centerIn: parent
            visible: !button.busy
            text: button.label
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }

        BusyIndicator {
            objectName: "spinner"
            anchors.centerIn: parent
            width: 26
            height: 26
            running: button.busy
            visible: button.busy
            Material.accent: "white"
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !button.busy
        onClicked: {
            button.forceActiveFocus()
            button.clicked()
        }
    }
}
