import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// QR sign-in on this device: pick the method, then show a short-lived code for a signed-in
// device to scan. Lives in a bottom sheet, or embedded in the two-pane login layout.
Item {
    id: content

    property bool embedded: false
    readonly property QrLoginController controller: qr

    // "Отмена", or the sign-in finished: whoever shows the content closes it.
    signal closeRequested()

    implicitHeight: column.implicitHeight + 32

    QrLoginController {
        id: qr
        onFinished: content.closeRequested()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 12
        spacing: 0

        Rectangle {
            objectName: "dragHandle"
            visible: !content.embedded
            Layout.alignment: Qt.AlignHCenter
            width: 40
            height: 4
            radius: 2
            color: "#555555"
        }

        // Mode "choose".
        ColumnLayout {
            objectName: "chooseMode"
            visible: qr.mode === "choose"
            Layout.fillWidth: true
            Layout.topMargin: 20
            spacing: 0

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Войти по QR-коду"
                color: "white"
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                text: "Выберите способ"
                color: "#9E9E9E"
                font.pixelSize: 14
            }

            TvFocusable {
                id: optionTile
                objectName: "showMyQrTile"
                Layout.fillWidth: true
                Layout.topMargin: 24
                implicitHeight: 84
                cornerRadius: 14
                onActivated: qr.showMyCode()

                Rectangle {
                    width: optionTile.width
                    height: optionTile.height
                    radius: 14
                    color: "#262626"

                    AuthGlyph {
                        id: tileIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "\uef6b"
                        size: 40
                        color: "#E53935"
                    }
                    Column {
                        anchors.left: tileIcon.right
                        anchors.leftMargin: 16
                        anchors.right: tileChevron.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text { text: "Показать мой QR"; color: "white"; font.pixelSize: 16; font.weight: Font.DemiBold }
                        Text {
                            width: parent.width
                            text: "Другое устройство сканирует ваш код"
                            color: "#9E9E9E"
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    AuthGlyph {
                        id: tileChevron
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "\ue5cc"
                        color: "#757575"
                    }
                }
            }

            // Embedded in the two-pane layout there is no sheet to close.
            Button {
                objectName: "cancelButton"
                visible: !content.embedded
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.preferredHeight: 52
                text: "Отмена"
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: "#BDBDBD"
                onClicked: content.closeRequested()
            }
        }

        // Mode "show".
        ColumnLayout {
            objectName: "showMode"
            visible: qr.mode === "show"
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                ToolButton {
                    objectName: "backButton"
                    Layout.alignment: Qt.AlignTop
                    text: "\ue5c4"
                    font.family: Icons.filled
                    font.pixelSize: 24
                    onClicked: qr.back()
                }
                Text {
                    Layout.fillWidth: true
                    text: "Отсканируйте QR код на авторизованном устройстве"
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { Layout.preferredWidth: 48 }
            }

            Item {
                objectName: "loadingArea"
                visible: qr.status === "loading"
                Layout.fillWidth: true
                Layout.preferredHeight: 220
                BusyIndicator { anchors.centerIn: parent; running: parent.visible }
            }

            ColumnLayout {
                objectName: "readyArea"
                Layout.alignment: Qt.AlignHCenter
                visible: qr.status === "ready" && qr.token !== ""
                Layout.fillWidth: true
                Layout.topMargin: 16
                spacing: 0

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 224
                    Layout.preferredHeight: 224
                    radius: 16
                    color: "white"
                    QrCodeItem {
                        objectName: "qrImage"
                        anchors.centerIn: parent
                        width: 200
                        height: 200
                        text: qr.link
                    }
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 14
                    spacing: 6
                    readonly property color tone: qr.urgent ? "#E53935" : "#9E9E9E"
                    AuthGlyph { glyph: "\ue425"; size: 18; color: parent.tone }
                    Text {
                        objectName: "countdownText"
                        text: "Код действует " + qr.secondsLeft + " сек"
                        color: parent.tone
                        font.pixelSize: 14
                    }
                }
            }

            ColumnLayout {
                objectName: "expiredArea"
                Layout.alignment: Qt.AlignHCenter
                visible: qr.status === "expired"
                Layout.fillWidth: true
                Layout.topMargin: 24
                spacing: 0
                AuthGlyph { Layout.alignment: Qt.AlignHCenter; glyph: "\uef6b"; size: 96; color: "#616161" }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 10
                    text: "Код истёк"
                    color: "white"
                    font.pixelSize: 17
                }
                PrimaryButton {
                    objectName: "refreshButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    Layout.preferredWidth: 200
                    label: "Обновить"
                    trailingGlyph: "\ue5d5"
                    onClicked: qr.createSession()
                }
            }

            ColumnLayout {
                objectName: "errorArea"
                Layout.alignment: Qt.AlignHCenter
                visible: qr.status === "error"
                Layout.fillWidth: true
                Layout.topMargin: 24
                spacing: 0
                AuthGlyph { Layout.alignment: Qt.AlignHCenter; glyph: "\ue000"; size: 56; color: "#E53935" }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 10
                    text: "Ошибка генерации кода"
                    color: "white"
                    font.pixelSize: 17
                }
                Text {
                    objectName: "qrErrorText"
                    visible: qr.errorText !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    text: qr.errorText
                    color: "#E53935"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Button {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    text: "Попробовать снова"
                    flat: true
                    font.capitalization: Font.MixedCase
                    Material.foreground: "#E53935"
                    onClicked: qr.createSession()
                }
            }
        }
    }
}
