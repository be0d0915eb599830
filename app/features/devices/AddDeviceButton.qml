import QtQuick
import Velmoran

// "Добавить устройство": the share sheet on an active subscription, else the paid-plan notice.
TvFocusable {
    id: button

    property bool canShare: false

    signal shareRequested()
    signal upgradeRequested()

    implicitHeight: 52
    cornerRadius: 14
    onActivated: canShare ? shareRequested() : upgradeRequested()

    Rectangle {
        width: button.width
        height: button.height
        radius: 14
        color: "#E53935"

        Row {
            anchors.centerIn: parent
            spacing: 10
            AuthGlyph { glyph: "\uef6b"; size: 22; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: "Добавить устройство"
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
