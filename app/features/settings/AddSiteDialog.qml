import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// "Добавить сайт": a domain and an optional name. The caller closes it once the site was taken.
Popup {
    id: dialog

    readonly property alias domainField: domainField
    readonly property alias nameField: nameField

    signal addRequested(string domain, string name)

    function openEmpty() {
        domainField.text = ""
        nameField.text = ""
        open()
    }

    modal: true
    dim: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 40 : 340, 420)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: domainField.forceActiveFocus()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }

    background: Rectangle {
        radius: 20
        color: "#1E1E1E"
    }

    contentItem: ColumnLayout {
        spacing: 12

        Text {
            text: "Добавить сайт"
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        TextField {
            id: domainField
            objectName: "domainField"
            Layout.fillWidth: true
            placeholderText: "Домен (example.com)"
            placeholderTextColor: "#757575"
            color: "white"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            Material.accent: "#E53935"
            KeyNavigation.tab: nameField
            onAccepted: nameField.forceActiveFocus()
        }

        TextField {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            placeholderText: "Название (необязательно)"
            placeholderTextColor: "#757575"
            color: "white"
            Material.accent: "#E53935"
            onAccepted: dialog.addRequested(domainField.text, nameField.text)
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8

            Item { Layout.fillWidth: true }

            Button {
                objectName: "cancelButton"
                text: "Отмена"
                font.capitalization: Font.MixedCase
                flat: true
                Material.foreground: "#9E9E9E"
                onClicked: dialog.close()
            }
            Button {
                objectName: "addButton"
                text: "Добавить"
                font.capitalization: Font.MixedCase
                flat: true
                Material.foreground: "#E53935"
                onClicked: dialog.addRequested(domainField.text, nameField.text)
            }
        }
    }
}
