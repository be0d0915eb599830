import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// The devices tab: the account's devices, how many the subscription allows, and the way to add
// another one.
Rectangle {
    id: screen

    // The screen's controller; tests hand in their own.
    property QtObject controller: ownController
    readonly property alias confirmDialog: confirmDialog
    readonly property alias upgradeDialog: upgradeDialog
    readonly property alias shareSheetLoader: sheetLoader
    property var pendingDevice: null

    signal navigate(string location)

    function confirmDelete(device) {
        pendingDevice = device
        confirmDialog.text = device.name + " будет удалено из списка."
        confirmDialog.open()
    }

    function showShareSheet() {
        sheetLoader.active = true
    }

    color: "#080808"

    DevicesController { id: ownController }

    Component.onCompleted: controller.open()

    Connections {
        target: screen.controller
        // This device was removed: the session is gone and the redirect shows the sign-in.
        function onSignedOut() { screen.navigate("/") }
    }

    // App bar.
    Item {
        id: appBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Устройства"
            color: "white"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        ToolButton {
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue5d5"
            font.family: Icons.filled
            font.pixelSize: 24
            onClicked: screen.controller.refresh()
        }
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        // Clear of the floating navigation bar.
        anchors.bottomMargin: 80

        BusyIndicator {
            objectName: "loadingRing"
            anchors.centerIn: parent
            visible: screen.controller.phase === "loading"
            running: visible
            Material.accent: "#E53935"
        }

        ColumnLayout {
            objectName: "failureState"
            visible: screen.controller.phase === "failed"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 0

            AuthGlyph { Layout.alignment: Qt.AlignHCenter; glyph: "\ue648"; size: 64; color: "#757575" }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: "Нет подключения к сети"
                color: "white"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Список устройств загрузится после появления сети"
                color: "#9E9E9E"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Rectangle {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 20
                implicitWidth: retryRow.implicitWidth + 40
                implicitHeight: 44
                radius: 12
                color: retryArea.pressed ? "#C62828" : "#E53935"
                Row {
                    id: retryRow
                    anchors.centerIn: parent
                    spacing: 8
                    AuthGlyph { glyph: "\ue5d5"; size: 20; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Повторить"
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    id: retryArea
                    anchors.fill: parent
                    onClicked: screen.controller.refresh()
                }
            }
        }

        ColumnLayout {
            objectName: "listState"
            visible: screen.controller.phase === "list"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ColumnLayout {
                    objectName: "emptyState"
                    visible: screen.controller.count === 0
                    anchors.centerIn: parent
                    spacing: 12
                    AuthGlyph { Layout.alignment: Qt.AlignHCenter; glyph: "\ue1b1"; size: 64; color: "#757575" }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Нет подключённых устройств"
                        color: "#9E9E9E"
                        font.pixelSize: 15
                    }
                }

                ListView {
                    id: deviceList
                    objectName: "deviceList"
                    visible: screen.controller.count > 0
                    anchors.fill: parent
                    anchors.topMargin: 4
                    clip: true
                    spacing: 10
                    model: screen.controller.devices
                    delegate: DeviceCard {
                        width: deviceList.width
                        device: modelData
                        onDeleteRequested: screen.confirmDelete(modelData)
                    }
                }
            }

            DeviceLimitInfo {
                objectName: "limitLine"
                Layout.fillWidth: true
                Layout.topMargin: 12
                line: screen.controller.limitText
                urgent: screen.controller.limitUrgent
            }

            AddDeviceButton {
                objectName: "addDeviceButton"
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.preferredHeight: 52
                canShare: screen.controller.canShare
                onShareRequested: screen.showShareSheet()
                onUpgradeRequested: upgradeDialog.open()
            }
        }
    }

    DevicesDialog {
        id: confirmDialog
        objectName: "confirmDeleteDialog"
        title: "Удалить устройство?"
        rejectText: "Отмена"
        acceptText: "Удалить"
        destructive: true
        onAccepted: {
            const device = screen.pendingDevice
            screen.pendingDevice = null
            if (device)
                screen.controller.removeDevice(device.id, device.deviceId)
        }
        onRejected: screen.pendingDevice = null
    }

    DevicesDialog {
        id: upgradeDialog
        objectName: "upgradeDialog"
        title: "Платная подписка"
        text: "Функция добавления устройств по QR доступна только на платных планах."
        acceptText: "Понятно"
    }

    // The share sheet: created when opened, gone (ticker and all) when closed.
    Loader {
        id: sheetLoader
        active: false
        sourceComponent: ShareBottomSheet {
            onClosed: sheetLoader.active = false
            Component.onCompleted: open()
        }
    }
}
