import QtQuick
import Velmoran

// A filled input with a leading icon and a label that moves above the text once there is some.
Rectangle {
    id: field

    property alias text: input.text
    property alias input: input
    property string label
    property string glyph
    property bool editable: true
    property int maxLength: 32767
    property int inputMethodHints: Qt.ImhNone
    property bool password: false
    property bool autoFocus: false
    default property alias trailing: trailingHolder.data

    signal submitted()
    signal edited(string text)

    implicitHeight: 60
    radius: 12
    color: "#1E1E1E"
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? "#E53935" : "#333333"
    opacity: editable ? 1 : 0.7

    // A tap anywhere on the field goes to its text input.
    MouseArea {
        anchors.fill: parent
        enabled: field.editable
        onClicked: input.forceActiveFocus()
    }

    AuthGlyph {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        glyph: field.glyph
        size: 22
        color: input.activeFocus ? "#E53935" : "#9E9E9E"
    }

    Text {
        id: labelText
        readonly property bool raised: input.text.length > 0 || input.activeFocus
        anchors.left: icon.right
        anchors.leftMargin: 12
        y: raised ? 8 : (parent.height - height) / 2
        text: field.label
        color: input.activeFocus ? "#E53935" : "#9E9E9E"
        font.pixelSize: raised ? 12 : 16
        Behavior on y { NumberAnimation { duration: 120 } }
    }

    TextInput {
        id: input
        objectName: "input"
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: trailingHolder.left
        anchors.rightMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        readOnly: !field.editable
        activeFocusOnPress: field.editable
        maximumLength: field.maxLength
        inputMethodHints: field.inputMethodHints
        echoMode: field.password ? TextInput.Password : TextInput.Normal
        color: "white"
        selectionColor: "#E53935"
        font.pixelSize: 16
        clip: true
        focus: field.autoFocus
        onAccepted: field.submitted()
        onTextEdited: field.edited(text)
    }

    Item {
        id: trailingHolder
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: parent.height
    }

    Component.onCompleted: if (autoFocus) input.forceActiveFocus()
}
