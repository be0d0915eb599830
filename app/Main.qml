import QtQuick
import Velmoran

Item {
    id: root

    Rectangle {
        anchors.fill: parent
        color: App.theme.pageBackground
    }

    SplashScreen {
        anchors.fill: parent
    }
}
