import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmoran

// The full-width red action of the sign-in screens, with a spinner while busy.
Rectangle {
    id: button

    property string label
    property string trailingGlyph
    property bool busy: false
    readonly property bool interactive: enabled && !busy

    signal clicked()

    implicitHeight: 52
    radius: 14
    color: !interactive ? "#7A2422" : (area.pressed ? "#C62828" : "#E53935")
    border.width: activeFocus ? 2 : 0
    border.color: Qt.rgba(1, 1, 1, 0.7)
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select
                || event.key === Qt.Key_Space) {
            if (button.interactive)
                button.clicked()
            event.accepted = true
        }
    }

    Row {
        anchors.centerIn: parent
        spacing: 8
        visible: !button.busy

        Text {
            text: button.label
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
        AuthGlyph {
            visible: button.trailingGlyph !== ""
            glyph: button.trailingGlyph
            size: 20
            anchors.verticalCenter: parent.verticalCenter
        }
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

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.interactive
        onClicked: button.clicked()
    }
}
