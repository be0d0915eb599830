import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// Adds another device to the account: a one-time join link as a QR code, with its lifetime
// counting down. Rises from the bottom over a transparent barrier; one controller per opening.
Popup {
    id: sheet

    // The sheet's controller; tests hand in their own.
    property QtObject controller: ownController
    property real dragOffset: 0

    objectName: "shareSheet"
    parent: Overlay.overlay
    modal: true
    dim: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    y: (parent ? parent.height : 0) - height + dragOffset
    width: parent ? parent.width : 390
    height: Math.min((parent ? parent.height : 780) - 40, content.implicitHeight + 36)
    topPadding: 12
    bottomPadding: 24
    leftPadding: 20
    rightPadding: 20

    enter: Transition {
        NumberAnimation { property: "dragOffset"; from: sheet.height; to: 0; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "dragOffset"; to: sheet.height; duration: 200; easing.type: Easing.InCubic }
    }

    onClosed: controller.close()

    background: Item {
        // Top corners rounded, the bottom edge square against the window.
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -24
            radius: 24
            color: "#080808"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)
        }
    }

    ShareController { id: ownController }

    contentItem: ColumnLayout {
        id: content
        spacing: 0

        // Grab handle; dragging it down far enough closes the sheet.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 16
            Rectangle {
                objectName: "grabHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                width: 40
                height: 4
                radius: 2
                color: "#616161"
            }
            MouseArea {
                anchors.fill: parent
                anchors.topMargin: -12
                property real startY: 0
                onPressed: (mouse) => startY = mouse.y
                onPositionChanged: (mouse) => sheet.dragOffset = Math.max(0, sheet.dragOffset + mouse.y - startY)
                onReleased: {
                    if (sheet.dragOffset > 80)
                        sheet.close()
                    else
                        sheet.dragOffset = 0
                }
            }
        }

        // Page "choose".
        ColumnLayout {
            objectName: "choosePage"
            visible: sheet.controller.mode === "choose"
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 0

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Добавить устройство"
                color: "white"
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                text: "Выберите способ"
                color: "#9E9E9E"
                font.pixelSize: 14
            }

            TvFocusable {
                id: option
                objectName: "showQrOption"
                Layout.fillWidth: true
                Layout.topMargin: 22
                implicitHeight: 80
                cornerRadius: 14
                onActivated: sheet.controller.showCode()

                Rectangle {
                    width: option.width
                    height: option.height
                    radius: 14
                    color: "#1E1E1E"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.07)

                    AuthGlyph {
                        id: optionIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "\uef6b"
                        size: 40
                        color: "#E53935"
                    }
                    Column {
                        anchors.left: optionIcon.right
                        anchors.leftMargin: 16
                        anchors.right: optionChevron.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text { text: "Показать QR код"; color: "white"; font.pixelSize: 15; font.weight: Font.DemiBold }
                        Text {
                            width: parent.width
                            text: "Отсканируйте с нового устройства"
                            color: "#9E9E9E"
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    AuthGlyph {
                        id: optionChevron
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "\ue5cc"
                        color: "#757575"
                    }
                }
            }

            Rectangle {
                objectName: "closeButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.preferredHeight: 56
                radius: 14
                color: closeArea.pressed ? "#C62828" : "#E53935"
                Text {
                    anchors.centerIn: parent
                    text: "Закрыть"
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    onClicked: sheet.close()
                }
            }
        }

        // Page "show".
        ColumnLayout {
            objectName: "showPage"
            visible: sheet.controller.mode === "show"
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                ToolButton {
                    objectName: "backButton"
                    Layout.alignment: Qt.AlignTop
                    text: "\ue5c4"
                    font.family: Icons.filled
                    font.pixelSize: 24
                    onClicked: sheet.controller.back()
                }
                Text {
                    Layout.fillWidth: true
                    text: "Отсканируйте QR код на новом устройстве"
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { Layout.preferredWidth: 48 }
            }

            Item {
                objectName: "loadingArea"
                visible: sheet.controller.loading
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                    Material.accent: "#E53935"
                }
            }

            Item {
                objectName: "errorArea"
                visible: !sheet.controller.loading && sheet.controller.error !== ""
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 12
                    AuthGlyph { anchors.horizontalCenter: parent.horizontalCenter; glyph: "\ue000"; size: 48; color: "#757575" }
                    Text {
                        objectName: "errorText"
                        width: parent.width
                        text: sheet.controller.error
                        color: "#E53935"
                        font.pixelSize: 14
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }

            Column {
                objectName: "codeArea"
                visible: !sheet.controller.loading && sheet.controller.error === ""
                Layout.fillWidth: true
                Layout.topMargin: 16
                spacing: 14

                Rectangle {
                    objectName: "qrPanel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 200
                    height: 200
                    radius: 16
                    color: "white"
                    opacity: sheet.controller.secondsLeft > 0 ? 1 : 0.3
                    Behavior on opacity { NumberAnimation { duration: 300 } }
                    QrCodeItem {
                        objectName: "qrCode"
                        anchors.fill: parent
                        margin: 10
                        text: sheet.controller.link
                    }
                }

                Column {
                    objectName: "expiredRow"
                    visible: sheet.controller.secondsLeft < 1
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 2
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "QR-код истёк"
                        color: "#E53935"
                        font.pixelSize: 13
                    }
                    Button {
                        objectName: "renewButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        flat: true
                        Material.foreground: "#E53935"
                        contentItem: Row {
                            spacing: 6
                            AuthGlyph { glyph: "\ue5d5"; size: 18; color: "#E53935"; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: "Обновить"
                                color: "#E53935"
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        onClicked: sheet.controller.generateToken()
                    }
                }

                Row {
                    objectName: "countdownRow"
                    visible: sheet.controller.secondsLeft >= 1
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    readonly property color tone: sheet.controller.urgent ? "#E53935" : "#9E9E9E"
                    AuthGlyph { glyph: "\ue425"; size: 16; color: parent.tone; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "countdownText"
                        text: sheet.controller.countdownText
                        color: parent.tone
                        font.pixelSize: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
