import QtQuick
import QtQuick.Controls
import Velmoran

// A tinted notice with an icon, a text and an optional text button.
Rectangle {
    id: banner

    property color tint: "#FF9800"
    property string icon
    property string text
    property string actionText: ""
    property int maximumLineCount: 2
    property int fontSize: 13

    signal action()

    implicitHeight: Math.max(44, row.implicitHeight + 20)
    radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 10

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: banner.icon
            font.family: Icons.filled
            font.pixelSize: 20
            color: banner.tint
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 30 - (actionButton.visible ? actionButton.width + 10 : 0)
            text: banner.text
            color: banner.tint
            font.pixelSize: banner.fontSize
            wrapMode: Text.Wrap
            maximumLineCount: banner.maximumLineCount
            elide: Text.ElideRight
        }

        Button {
            id: actionButton
            anchors.verticalCenter: parent.verticalCenter
            visible: banner.actionText !== ""
            text: banner.actionText
            flat: true
            onClicked: banner.action()
        }
    }
}
