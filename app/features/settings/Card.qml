import QtQuick
import Velmoran

// An expandable dark panel: the header row with a chevron, and the body under a thin divider
// while expanded. The header takes focus; Select or Enter calls `tapped` as a tap does.
Rectangle {
    id: card

    property bool expanded: false
    property Component header: null
    property Component body: null
    property bool isTv: Tv.isTv
    readonly property alias headerItem: headerArea
    readonly property alias bodyLoader: bodyLoader

    signal tapped()

    implicitHeight: column.implicitHeight
    radius: 16
    color: "#161616"
    border.width: isTv && headerArea.activeFocus ? 2 : 1
    border.color: isTv && headerArea.activeFocus ? "#E53935" : Qt.rgba(1, 1, 1, 0.07)
    clip: true

    Column {
        id: column
        width: parent.width

        FocusScope {
            id: headerArea
            objectName: "cardHeader"
            width: parent.width
            height: Math.max(headerLoader.implicitHeight, 48) + 28
            activeFocusOnTab: true

            Keys.onPressed: (event) => {
                if (event.isAutoRepeat)
                    return
                if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter
                        || event.key === Qt.Key_Return) {
                    card.tapped()
                    event.accepted = true
                }
            }

            MouseArea {
                anchors.fill: parent
                onClicked: card.tapped()
            }

            Loader {
                id: headerLoader
                anchors.left: parent.left
                anchors.right: chevron.left
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: card.header
            }

            SettingsGlyph {
                id: chevron
                objectName: "chevron"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue5cf"
                color: "#9E9E9E"
                rotation: card.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.07)
            visible: card.expanded
        }

        Loader {
            id: bodyLoader
            objectName: "cardBody"
            width: parent.width
            active: card.expanded
            visible: card.expanded
            sourceComponent: card.body
        }
    }
}
