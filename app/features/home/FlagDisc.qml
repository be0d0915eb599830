import QtQuick
import Velmoran

// A round flag for a country code; the bolt when there is no server. While the image loads, or
// when no image exists for the code, the code itself stands in.
Item {
    id: flag

    property string countryCode: ""
    readonly property bool automatic: countryCode === ""

    width: 48
    height: 48

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "#1F1F1F"
    }

    GradientBolt {
        anchors.centerIn: parent
        visible: flag.automatic
        size: 28
    }

    Image {
        id: image
        objectName: "flagImage"
        anchors.centerIn: parent
        width: 44
        height: 44
        source: flag.automatic ? "" : "image://flags/" + flag.countryCode.toLowerCase() + "/round"
        sourceSize: Qt.size(88, 88)
        asynchronous: true
        visible: !flag.automatic && status === Image.Ready
    }

    Text {
        objectName: "flagCode"
        anchors.centerIn: parent
        visible: !flag.automatic && image.status !== Image.Ready
        text: flag.countryCode.toUpperCase()
        color: "white"
        font.pixelSize: 11
        font.bold: true
    }
}
