import QtQuick

// The saying shown while connected; a new one cross-fades over the old over 600 ms.
Item {
    id: area

    property string quote: ""
    property string author: ""
    property bool frontIsA: true

    onQuoteChanged: {
        frontIsA = !frontIsA
        const incoming = frontIsA ? a : b
        const outgoing = frontIsA ? b : a
        incoming.text = quote
        fadeIn.target = incoming
        fadeOut.target = outgoing
        fadeIn.restart()
        fadeOut.restart()
    }

    NumberAnimation { id: fadeIn; property: "opacity"; to: 1; duration: 600; easing.type: Easing.InQuad }
    NumberAnimation { id: fadeOut; property: "opacity"; to: 0; duration: 600; easing.type: Easing.OutQuad }

    component QuoteBlock: Item {
        property string text: ""
        anchors.fill: parent
        opacity: 0
        visible: text !== "" && opacity > 0

        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: 8
            scale: Math.min(1, parent.height / Math.max(1, implicitHeight))

            Text {
                objectName: "quoteText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "«" + parent.parent.text + "»"
                color: "#D0D0D0"
                font.pixelSize: 15
                font.italic: true
                lineHeight: 1.4
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "— " + area.author
                color: "#9A9A9A"
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }

    QuoteBlock { id: a }
    QuoteBlock { id: b }
}
