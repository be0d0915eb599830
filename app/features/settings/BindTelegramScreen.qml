import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// Binding Telegram: opens Telegram's confirmation page in the browser and waits for the link
// that brings the user back. Both the close button and the back action lead to the settings.
Rectangle {
    id: screen

    // A BindTelegramController, or a stand-in with the same members.
    property QtObject controller: null
    readonly property bool waiting: !controller.preparing && controller.error === ""

    signal navigate(string location)

    color: "#080808"
    focus: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape) {
            screen.navigate("/settings")
            event.accepted = true
        }
    }

    // The flow starts once the first frame is on screen.
    Connections {
        id: firstFrame
        target: screen.Window.window
        function onFrameSwapped() { firstFrame.fire() }
        function fire() {
            if (!firstFrame.enabled)
                return
            firstFrame.enabled = false
            screen.controller.initAndLaunch()
        }
    }
    Timer {
        interval: 250
        running: true
        onTriggered: firstFrame.fire()
    }

    Item {
        id: appBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56

        ToolButton {
            objectName: "closeButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue5cd"
            font.family: Icons.filled
            font.pixelSize: 24
            onClicked: screen.navigate("/settings")
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 64
            anchors.verticalCenter: parent.verticalCenter
            text: "Привязать Telegram"
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -20
        width: Math.min(parent.width - 48, 420)
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 72
            implicitHeight: 72
            radius: 20
            color: Qt.rgba(0.133, 0.620, 0.851, 0.15)
            SettingsGlyph {
                anchors.centerIn: parent
                glyph: "\ue163"
                size: 36
                color: "#229ED9"
            }
        }

        Text {
            objectName: "title"
            Layout.fillWidth: true
            Layout.topMargin: 24
            text: screen.controller.preparing ? "Подготовка..." : "Подтвердите в Telegram"
            color: "white"
            font.pixelSize: 20
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }

        Text {
            objectName: "explanation"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: screen.waiting
            text: "В Telegram открылся диалог подтверждения.\nНажмите \"Log in\" — приложение получит результат автоматически."
            color: "#9E9E9E"
            font.pixelSize: 14
            lineHeight: 1.5
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "error"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: screen.controller.error !== ""
            text: screen.controller.error
            color: "#E53935"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Rectangle {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            visible: screen.controller.error !== ""
            implicitWidth: retryRow.implicitWidth + 40
            implicitHeight: 44
            radius: 12
            color: retryArea.pressed ? "#1B87BA" : "#229ED9"
            activeFocusOnTab: visible
            border.width: activeFocus ? 2 : 0
            border.color: "white"
            Keys.onReturnPressed: screen.controller.initAndLaunch()
            Keys.onEnterPressed: screen.controller.initAndLaunch()

            Row {
                id: retryRow
                anchors.centerIn: parent
                spacing: 8
                SettingsGlyph { glyph: "\ue5d5"; size: 20; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Попробовать снова"
                    color: "white"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                id: retryArea
                anchors.fill: parent
                onClicked: screen.controller.initAndLaunch()
            }
        }

        BusyIndicator {
            objectName: "waitingRing"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            running: true
            Material.accent: "#229ED9"
        }

        Button {
            objectName: "reopenButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            visible: screen.waiting
            flat: true
            text: "Открыть снова"
            icon.source: ""
            Material.foreground: "#9E9E9E"
            onClicked: screen.controller.initAndLaunch()

            contentItem: Row {
                spacing: 8
                SettingsGlyph { glyph: "\ue89d"; size: 18; color: "#9E9E9E"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Открыть снова"
                    color: "#9E9E9E"
                    font.pixelSize: 14
                }
            }
        }
    }
}
