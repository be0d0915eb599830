import QtQuick
import Velmoran

// The application's mark: a white shield on the accent red, with rounded corners.
Rectangle {
    property int size: 88

    width: size
    height: size
    radius: size * 0.24
    color: "#E53935"

    AuthGlyph {
        anchors.centerIn: parent
        glyph: "\ue9e0"
        size: parent.size * 0.58
    }
}
