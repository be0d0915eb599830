import QtQuick
import Velmoran

// An input of the two-pane layout: focus traversal stops on the field as a whole (red glow
// and border); Select or Enter, or a tap, moves the focus into its text input.
Item {
    id: field

    property alias text: input.text
    property alias input: input
    property string label
    property string glyph
    property bool editable: true
    property int maxLength: 32767
    property int inputMethodHints: Qt.ImhNone
    property bool autoFocus: false
    property var submit: null
    readonly property bool outerFocused: activeFocus

    implicitHeight: 60
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
            input.forceActiveFocus()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    SoftGlow {
        objectName: "glow"
        anchors.fill: box
        anchors.margins: -1
        glowRadius: 10
        spread: 0
        cornerRadius: box.radius + glowRadius
        color: Qt.rgba(0.898, 0.224, 0.208, 0.5)
        opacity: field.outerFocused ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    Rectangle {
        id: box
        objectName: "box"
        anchors.fill: parent
        radius: 12
        color: "#1E1E1E"
        border.width: field.outerFocused || input.activeFocus ? 2 : 1
        border.color: field.outerFocused || input.activeFocus ? "#E53935" : "#333333"
        opacity: field.editable ? 1 : 0.7
        Behavior on border.color { ColorAnimation { duration: 150 } }

        AuthGlyph {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            glyph: field.glyph
            size: 22
            color: field.outerFocused || input.activeFocus ? "#E53935" : "#9E9E9E"
        }

        Text {
            readonly property bool raised: input.text.length > 0 || input.activeFocus
            anchors.left: icon.right
            anchors.leftMargin: 12
            y: raised ? 8 : (parent.height - height) / 2
            text: field.label
            color: input.activeFocus ? "#E53935" : "#9E9E9E"
            font.pixelSize: raised ? 12 : 16
        }

        TextInput {
            id: input
            objectName: "input"
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            activeFocusOnTab: false
            readOnly: !field.editable
            maximumLength: field.maxLength
            inputMethodHints: field.inputMethodHints
            color: "white"
            selectionColor: "#E53935"
            font.pixelSize: 16
            clip: true
            onAccepted: if (field.submit) field.submit()
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: input.forceActiveFocus()
    }

    Component.onCompleted: if (autoFocus) field.forceActiveFocus()
}
