import QtQuick
import Velmoran

// One Material icon by code point.
Text {
    property string glyph
    property int size: 24

    text: glyph
    font.family: Icons.filled
    font.pixelSize: size
    color: "white"
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
