import QtQuick

// "Можно добавить N. Добавлено: M": grey while places are free, red from the last free one on.
Text {
    property string line
    property bool urgent: false

    text: line
    color: urgent ? "#E53935" : "#9E9E9E"
    font.pixelSize: 12
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
}
