import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// A small centred question or notice of the devices tab. Closing it any way other than the
// accept button counts as "no".
Popup {
    id: dialog

    property string title
    property string text
    property string acceptText: "Понятно"
    // Empty: a notice with one button.
    property string rejectText: ""
    property bool destructive: false
    property bool answeredYes: false

    signal accepted()
    signal rejected()

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(340, (parent ? parent.width : 340) - 48)
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 20; color: "#1E1E1E" }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    onOpened: answeredYes = false
    onClosed: answeredYes ? accepted() : rejected()

    contentItem: ColumnLayout {
        spacing: 0

        Text {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.title
            color: "white"
            font.pixelSize: 19
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "dialogText"
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: dialog.text
            color: "#9E9E9E"
            font.pixelSize: 14
            lineHeight: 1.3
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 18
            spacing: 4

            Button {
                objectName: "rejectButton"
                visible: dialog.rejectText !== ""
                text: dialog.rejectText
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: "#BDBDBD"
                onClicked: dialog.close()
            }
            Button {
                objectName: "acceptButton"
                text: dialog.acceptText
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: dialog.destructive ? "#E53935" : "white"
                font.weight: Font.DemiBold
                onClicked: {
                    dialog.answeredYes = true
                    dialog.close()
                }
            }
        }
    }
}
