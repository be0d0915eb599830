import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// The account has no free device slot: lists its devices, authorised by the e-mail and the
// code just typed, and deletes one. Tapping outside does not close it.
Popup {
    id: dialog

    property string email
    property string code
    readonly property DeviceLimitController controller: limits

    signal deleted()
    signal cancelled()

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 32)
    padding: 20
    background: Rectangle { radius: 20; color: "#1E1E1E" }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    DeviceLimitController {
        id: limits
        email: dialog.email
        code: dialog.code
        onDeviceDeleted: dialog.deleted()
    }

    Component.onCompleted: limits.loadDevices()

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(0.898, 0.224, 0.208, 0.15)
            AuthGlyph { anchors.centerIn: parent; glyph: "\ue1b1"; size: 32; color: "#E53935" }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: "Достигнут лимит устройств"
            color: "white"
            font.pixelSize: 19
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 6
            text: "Удалите одно из устройств чтобы продолжить"
            color: "#9E9E9E"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        BusyIndicator {
            objectName: "devicesSpinner"
            visible: limits.loading
            running: limits.loading
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
        }

        Text {
            objectName: "devicesError"
            visible: !limits.loading && limits.errorText !== ""
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: limits.errorText
            color: "#E53935"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        ListView {
            id: list
            objectName: "deviceList"
            visible: !limits.loading && limits.errorText === ""
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.preferredHeight: Math.min(contentHeight, 260)
            clip: true
            interactive: contentHeight > height
            model: limits.devices

            delegate: Item {
                id: row
                required property var modelData
                required property int index
                width: list.width
                height: 60

                Rectangle {
                    visible: row.index > 0
                    anchors.top: parent.top
                    width: parent.width
                    height: 1
                    color: "#2C2C2C"
                }
                Text {
                    id: sign
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.icon
                    font.pixelSize: 24
                }
                Column {
                    anchors.left: sign.right
                    anchors.leftMargin: 12
                    anchors.right: action.left
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: row.modelData.name
                        color: "white"
                        font.pixelSize: 15
                        elide: Text.ElideRight
                    }
                    Text {
                        text: row.modelData.lastSeen
                        color: "#9E9E9E"
                        font.pixelSize: 12
                    }
                }
                Item {
                    id: action
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44
                    height: 44
                    readonly property bool busy: limits.deleting && limits.deletingId === row.modelData.id

                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: action.busy
                        running: action.busy
                    }
                    ToolButton {
                        objectName: "deleteButton"
                        anchors.fill: parent
                        visible: !action.busy
                        text: "\ue872"
                        font.family: Icons.filled
                        font.pixelSize: 22
                        Material.foreground: "#E53935"
                        onClicked: limits.deleteDevice(row.modelData.id)
                    }
                }
            }
        }

        Button {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "Отмена"
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: "#BDBDBD"
            onClicked: dialog.cancelled()
        }
    }
}
