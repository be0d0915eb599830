import QtQuick
import QtQuick.Layouts
import Velmoran

// One preset group: its switch turns every service of the group on or off; opened, one switch
// per service.
ColumnLayout {
    id: tile

    property var group: ({})
    property QtObject controller: null
    property bool expanded: false
    // Re-read whenever the enabled set changes.
    readonly property bool fullyEnabled: {
        tile.controller.enabledServices
        return tile.controller.isGroupFullyEnabled(tile.group.id)
    }
    readonly property bool partlyEnabled: {
        const enabled = tile.controller.enabledServices
        return !fullyEnabled && tile.group.services.some((s) => enabled.indexOf(s.id) >= 0)
    }

    objectName: "group_" + group.id
    spacing: 0

    TileHeader {
        Layout.fillWidth: true
        glyph: tile.group.icon
        title: tile.group.label
        subtitle: tile.group.count + " сервисов"
        expanded: tile.expanded
        partial: tile.partlyEnabled
        onTapped: tile.expanded = !tile.expanded

        TvFocusSwitch {
            objectName: "groupSwitch"
            value: tile.fullyEnabled
            onChangeRequested: (on) => tile.controller.toggleGroup(tile.group.id, on)
        }
    }

    Repeater {
        model: tile.expanded ? tile.group.services : []

        Item {
            objectName: "service_" + modelData.id
            Layout.fillWidth: true
            implicitHeight: 52

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: serviceSwitch.left
                anchors.leftMargin: 64
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    text: modelData.label
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.domains
                    color: "#9E9E9E"
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }
            TvFocusSwitch {
                id: serviceSwitch
                objectName: "serviceSwitch"
                anchors.right: parent.right
                anchors.rightMargin: 50
                anchors.verticalCenter: parent.verticalCenter
                value: tile.controller.enabledServices.indexOf(modelData.id) >= 0
                onChangeRequested: (on) => tile.controller.toggleService(modelData.id, on)
            }
        }
    }
}
