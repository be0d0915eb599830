import QtQuick
import Velmoran

// One item of the navigation bar: icon over label; on a TV a focus highlight and arrow keys.
Item {
    id: item

    required property int index
    property bool isTv: false
    property string icon
    property string label
    property bool selected: false
    readonly property color tint: selected ? "#E53935" : "#606060"

    signal activated(int index)
    signal moveLeft(int index)
    signal moveRight(int index)

    height: 54
    activeFocusOnTab: isTv

    Keys.onPressed: (event) => {
        switch (event.key) {
        // Key-down only: a held key neither runs through the tabs nor repeats a tab's action.
        case Qt.Key_Left:
            if (!event.isAutoRepeat)
                item.moveLeft(item.index)
            break
        case Qt.Key_Right:
            if (!event.isAutoRepeat)
                item.moveRight(item.index)
            break
        case Qt.Key_Select:
        case Qt.Key_Enter:
        case Qt.Key_Return:
            if (!event.isAutoRepeat)
                item.activated(item.index)
            break
        case Qt.Key_Up:
        case Qt.Key_Down:
            event.accepted = FocusNavigator.move(item, event.key)
            return
        default:
            event.accepted = false
            return
        }
        event.accepted = true
    }

    Rectangle {
        objectName: "navItemBox"
        anchors.fill: parent
        anchors.leftMargin: 3
        anchors.rightMargin: 3
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 14
        color: item.isTv && item.activeFocus ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
        border.width: item.isTv && item.activeFocus ? 2 : 0
        border.color: "#E53935"
    }

    Column {
        anchors.centerIn: parent
        spacing: 2

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            font.family: item.selected ? Icons.filled : Icons.outlined
            font.pixelSize: 22
            text: item.icon
            color: item.tint
        }

        Text {
            objectName: "navItemLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: item.label
            font.pixelSize: 10
            font.letterSpacing: -0.3
            font.weight: item.selected ? Font.DemiBold : Font.Normal
            color: item.tint
            maximumLineCount: 1
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: item.activated(item.index)
    }
}
