import QtQuick
import QtQuick.Layouts
import Velmoran

// The personal list: its own switch, its entries with a remove button, and the two ways to add.
ColumnLayout {
    id: tile

    property QtObject controller: null
    property bool expanded: false

    signal addSiteRequested()
    signal appPickerRequested()

    objectName: "myListTile"
    spacing: 0

    TileHeader {
        Layout.fillWidth: true
        glyph: "\ue896"
        title: "Мои исключения"
        subtitle: tile.controller.myListSubtitle
        expanded: tile.expanded
        onTapped: tile.expanded = !tile.expanded

        TvFocusSwitch {
            objectName: "myListSwitch"
            focusable: false
            value: tile.controller.myListEnabled
            onChangeRequested: (on) => tile.controller.setMyListEnabled(on)
        }
    }

    ColumnLayout {
        visible: tile.expanded
        Layout.fillWidth: true
        spacing: 0

        Repeater {
            model: tile.expanded ? tile.controller.myEntries : []

            Item {
                objectName: "entry_" + index
                Layout.fillWidth: true
                implicitHeight: 48

                SettingsGlyph {
                    id: entryIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: modelData.isApp ? "\ue859" : "\ue80b"
                    size: 18
                    color: "#9E9E9E"
                }
                ColumnLayout {
                    anchors.left: entryIcon.right
                    anchors.right: removeButton.left
                    anchors.leftMargin: 14
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        Layout.fillWidth: true
                        text: modelData.name
                        color: "white"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.detail
                        color: "#9E9E9E"
                        font.pixelSize: 11
                        elide: Text.ElideRight
                    }
                }
                TvFocusable {
                    id: removeButton
                    objectName: "removeButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    cornerRadius: 18
                    onActivated: tile.controller.removeMyEntry(index)

                    SettingsGlyph {
                        width: 36
                        height: 36
                        glyph: "\ue5cd"
                        size: 18
                        color: "#757575"
                    }
                }
            }
        }

        PanelDivider {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            spacing: 0

            TvFocusable {
                objectName: "addSiteButton"
                implicitWidth: 120
                implicitHeight: 48
                Layout.fillWidth: true
                Layout.fillHeight: true
                cornerRadius: 10
                onActivated: tile.addSiteRequested()

                Row {
                    x: (parent.width - width) / 2
                    y: (parent.height - height) / 2
                    spacing: 6
                    SettingsGlyph { glyph: "\ue80b"; size: 18; color: "#E53935"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Сайт"
                        color: "#E53935"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 24
                color: Qt.rgba(1, 1, 1, 0.1)
            }
            TvFocusable {
                objectName: "addAppButton"
                implicitWidth: 120
                implicitHeight: 48
                Layout.fillWidth: true
                Layout.fillHeight: true
                cornerRadius: 10
                onActivated: tile.appPickerRequested()

                Row {
                    x: (parent.width - width) / 2
                    y: (parent.height - height) / 2
                    spacing: 6
                    SettingsGlyph { glyph: "\ue859"; size: 18; color: "#E53935"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Приложение"
                        color: "#E53935"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }
}
