import QtQuick
import Qt5Compat.GraphicalEffects
import Velmoran

// The lightning bolt of the automatic choice, gold to orange from top to bottom. Qt Quick's
// software renderer runs no shaders: there it is one colour from the middle of that gradient.
Item {
    id: boltBox

    property int size: 28
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: bolt.implicitWidth
    implicitHeight: bolt.implicitHeight

    Text {
        id: bolt
        objectName: "flagBolt"
        anchors.centerIn: parent
        visible: !boltBox.shaders
        text: Icons.bolt
        font.family: Icons.filled
        font.pixelSize: boltBox.size
        color: "#FFA100"
    }

    LinearGradient {
        anchors.fill: bolt
        source: bolt
        visible: boltBox.shaders
        start: Qt.point(0, 0)
        end: Qt.point(0, bolt.height)
        gradient: Gradient {
            GradientStop { position: 0; color: "#FFD700" }
            GradientStop { position: 1; color: "#FF6B00" }
        }
    }
}
