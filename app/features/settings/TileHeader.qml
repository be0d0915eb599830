import QtQuick
import QtQuick.Layouts
import Velmoran

// The header row of a group tile and of the personal-list tile: icon, title over subtitle, a
// trailing control and the chevron. A tap anywhere but on the control opens or closes the tile.
FocusScope {
    id: header

    property string glyph
    property string title
    property string subtitle
    property bool expanded: false
    // A small dot on the icon: some, not all, of the group's services are on.
    property bool partial: false
    default property alias trailing: trailingHolder.data

    signal tapped()

    implicitHeight: 64
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
            header.tapped()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 10
        color: header.activeFocus ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: header.tapped()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 14
        spacing: 12

        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 10
            color: Qt.rgba(0.898, 0.224, 0.208, 0.12)
            SettingsGlyph {
                anchors.centerIn: parent
                glyph: header.glyph
                size: 18
                color: "#E53935"
            }
            Rectangle {
                objectName: "partialMark"
                visible: header.partial
                width: 8
                height: 8
                radius: 4
                color: "#FF9800"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: -2
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: header.title
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "tileSubtitle"
                Layout.fillWidth: true
                text: header.subtitle
                color: "#9E9E9E"
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        Item {
            id: trailingHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
        SettingsGlyph {
            glyph: "\ue5cf"
            size: 22
            color: "#9E9E9E"
            rotation: header.expanded ? 180 : 0
        }
    }
}
