import QtQuick
import Velmoran

// A secondary action of the two-pane layout: white on dark grey while focused, grey (or the
// accent, when given) otherwise; disabled without an action.
Rectangle {
    id: button

    property string label
    property bool active: true
    property color accent: "#9E9E9E"
    readonly property bool focused: activeFocus

    signal clicked()

    implicitHeight: 40
    implicitWidth: caption.implicitWidth + 24
    radius: 8
    color: focused ? "#2A2A2A" : "transparent"
    // Disabled, it is skipped by focus traversal and ignores keys and taps.
    enabled: active
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
            if (button.active)
                button.clicked()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    Text {
        id: caption
        anchors.centerIn: parent
        text: button.label
        font.pixelSize: 14
        color: button.focused ? "white" : (button.active ? button.accent : "#616161")
    }

    MouseArea {
        anchors.fill: parent
        enabled: button.active
        onClicked: button.clicked()
    }
}
