import QtQuick
import QtQuick.Controls

// A location that matches no route.
Rectangle {
    signal home()

    color: "#121212"

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Страница не найдена"
            color: "white"
            font.pixelSize: 18
        }

        Button {
            objectName: "notFoundHome"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "На главную"
            onClicked: parent.parent.home()
        }
    }
}
