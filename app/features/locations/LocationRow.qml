import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmoran

// One row of the locations list, drawn from a row map of LocationsModel.
Item {
    id: rowItem

    property var row: ({})
    property int indent: 0

    signal tapped()
    signal expandToggled()

    height: 68

    MouseArea {
        anchors.fill: parent
        onClicked: rowItem.tapped()
    }

    Rectangle {
        id: flagBox
        x: 16 + rowItem.indent
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        radius: 12
        color: "#2A2A2A"

        // The bolt only on the automatic row: its gradient is an effect worth not making per row.
        Loader {
            anchors.centerIn: parent
            active: rowItem.row.countryCode === ""
            sourceComponent: GradientBolt {
                size: 28
            }
        }

        Image {
            id: flagImage
            anchors.fill: parent
            source: rowItem.row.countryCode ? "image://flags/" + rowItem.row.countryCode + "/14" : ""
            sourceSize: Qt.size(88, 88)
            asynchronous: true
            visible: status === Image.Ready
        }

        Text {
            anchors.centerIn: parent
            visible: rowItem.row.countryCode !== "" && flagImage.status !== Image.Ready
            text: (rowItem.row.countryCode || "").toUpperCase()
            color: "white"
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 1
        }
    }

    Column {
        anchors.left: flagBox.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: rowItem.row.title || ""
            color: "white"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        Row {
            spacing: 6

            Text {
                text: rowItem.row.subtitle || ""
                color: "#8A8A8A"
                font.pixelSize: 12
            }

            Text {
                anchors.baseline: parent.children[0].baseline
                text: rowItem.row.protocol || ""
                color: "#6A6A6A"
                font.pixelSize: 10
            }
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            objectName: "rowCheck"
            anchors.verticalCenter: parent.verticalCenter
            visible: rowItem.row.selected === true
            text: "\ue86c"
            font.family: Icons.filled
            font.pixelSize: 22
            color: "#4CAF50"
        }

        Item {
            objectName: "rowBadge"
            anchors.verticalCenter: parent.verticalCenter
            visible: rowItem.row.showBadge === true
            width: rowItem.row.badge === "spinner" ? 16 : badgeText.implicitWidth + 16
            height: rowItem.row.badge === "spinner" ? 16 : 24

            Rectangle {
                anchors.fill: parent
                visible: rowItem.row.badge !== "spinner"
                radius: 8
                color: rowItem.row.badgeColor || "#8A8A8A"
                opacity: 0.14
            }

            Text {
                id: badgeText
                objectName: "rowBadgeText"
                anchors.centerIn: parent
                visible: rowItem.row.badge !== "spinner"
                text: rowItem.row.badgeText || ""
                color: rowItem.row.badgeColor || "#8A8A8A"
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }

            Loader {
                anchors.fill: parent
                active: rowItem.row.badge === "spinner"
                sourceComponent: BusyIndicator {
                    running: true
                    Material.accent: "#E53935"
                }
            }
        }

        Text {
            objectName: "expand_" + (rowItem.row.key || "")
            anchors.verticalCenter: parent.verticalCenter
            visible: rowItem.row.expandable === true
            text: rowItem.row.open ? "\ue5ce" : "\ue5cf"
            font.family: Icons.filled
            font.pixelSize: 24
            color: "#8A8A8A"

            MouseArea {
                anchors.fill: parent
                anchors.margins: -10
                onClicked: rowItem.expandToggled()
            }
        }
    }
}
