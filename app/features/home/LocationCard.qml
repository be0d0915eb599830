import QtQuick
import Velmoran

// The server that is or will be used; taps lead to the locations tab.
TvFocusable {
    id: card

    // The displayed server (a Server value), or null for the automatic choice.
    property var server: null
    property bool connected: false
    readonly property bool automatic: server === null || server === undefined

    cornerRadius: 18
    implicitHeight: 80

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "#141414"
        border.width: 1.5
        border.color: card.connected ? Qt.rgba(0x4C / 255, 0xAF / 255, 0x50 / 255, 0.35)
                                     : Qt.rgba(1, 1, 1, 0.08)

        FlagDisc {
            id: flag
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            countryCode: card.automatic ? "" : card.server.countryCode
        }

        Column {
            anchors.left: flag.right
            anchors.leftMargin: 14
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                objectName: "locationTitle"
                width: parent.width
                text: card.automatic ? "Автоматически" : card.server.country
                color: "white"
                font.pixelSize: 17
                font.bold: true
                elide: Text.ElideRight
            }

            Row {
                spacing: 6

                Rectangle {
                    id: dot
                    objectName: "locationDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: card.connected ? "#4CAF50" : "#E53935"
                    // 1.0 to 0.4 and back, 1200 ms each way; steady while not connected.
                    opacity: 1 - 0.6 * dotPulse.value

                    // A whole fade spans about 90 of 255 levels of the dot's green. At 25
                    // frames a second its steepest step is about 6 levels, too small to see as a
                    // step on an 8 px dot; near the turns, where the curve is flat, frames wait
                    // until the dot has moved that much, which halves the frames drawn.
                    PulseClock {
                        id: dotPulse
                        objectName: "locationDotPulse"
                        running: card.connected
                        duration: 1200
                        framesPerSecond: 25
                        minimumStep: 0.06
                        easing.type: Easing.InOutQuad
                    }

                    Rectangle {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        radius: 7
                        visible: card.connected
                        color: Qt.rgba(0x4C / 255, 0xAF / 255, 0x50 / 255, 0.25)
                    }
                }

                Text {
                    objectName: "locationStatus"
                    text: card.connected ? "Подключен"
                                         : card.automatic ? "Лучший сервер по пингу" : "Отключен"
                    color: card.connected ? "#4CAF50" : "#8A8A8A"
                    font.pixelSize: 13
                }
            }
        }

        Text {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue5cc"
            font.family: Icons.filled
            font.pixelSize: 24
            color: "#606060"
        }
    }
}
