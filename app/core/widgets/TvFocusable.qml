import QtQuick
import Velmoran

// A tap target that, on a TV, also takes focus, shows a red frame and reacts to the select keys.
Item {
    id: focusable

    default property alias content: holder.data
    property real cornerRadius: 12
    readonly property bool framed: Tv.isTv && activeFocus

    signal activated()

    function isArrow(key) {
        return key === Qt.Key_Left || key === Qt.Key_Right || key === Qt.Key_Up || key === Qt.Key_Down
    }

    activeFocusOnTab: Tv.isTv
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Keys.onPressed: (event) => {
        // Held arrows keep moving; held select keys do not repeat the action.
        if (!Tv.isTv || (event.isAutoRepeat && !isArrow(event.key))) {
            event.accepted = false
            return
        }
        switch (event.key) {
        case Qt.Key_Select:
        case Qt.Key_Enter:
        case Qt.Key_Return:
            focusable.activated()
            event.accepted = true
            break
        case Qt.Key_Left:
        case Qt.Key_Right:
        case Qt.Key_Up:
        case Qt.Key_Down:
            event.accepted = FocusNavigator.move(focusable, event.key)
            break
        default:
            event.accepted = false
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    MouseArea {
        anchors.fill: parent
        onClicked: focusable.activated()
    }

    Rectangle {
        objectName: "focusFrame"
        anchors.fill: parent
        visible: Tv.isTv
        radius: focusable.cornerRadius
        color: focusable.framed ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        border.width: 2
        border.color: focusable.framed ? "#E53935" : "transparent"

        Behavior on color { ColorAnimation { duration: 120 } }
        Behavior on border.color { ColorAnimation { duration: 120 } }
    }
}
