import QtQuick
import Velmoran

// The thin line between the rows of a panel.
Rectangle {
    height: 1
    color: Qt.rgba(1, 1, 1, 0.07)
}
