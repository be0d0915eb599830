import QtQuick
import QtQuick.Layouts
import Velmoran

// One row of the account and about panels: an icon, a caption over a value or a single title,
// and an optional text at the right. A tap, or Select and Enter on a TV, runs `activated`.
TvFocusable {
    id: row

    property string glyph: ""
    property color glyphColor: "#9E9E9E"
    property string caption: ""
    property string value: ""
    property string title: ""
    property string trailing: ""
    property string trailingGlyph: ""

    implicitWidth: 200
    implicitHeight: 56
    cornerRadius: 12

    RowLayout {
        width: row.width
        height: row.height
        spacing: 14

        SettingsGlyph {
            Layout.leftMargin: 16
            visible: row.glyph !== ""
            glyph: row.glyph
            size: 22
            color: row.glyphColor
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                visible: row.caption !== ""
                text: row.caption
                color: "#9E9E9E"
                font.pixelSize: 12
            }
            Text {
                Layout.fillWidth: true
                text: row.title !== "" ? row.title : row.value
                color: "white"
                font.pixelSize: 14
                elide: Text.ElideRight
            }
        }

        Text {
            visible: row.trailing !== ""
            Layout.rightMargin: 16
            text: row.trailing
            color: "#9E9E9E"
            font.pixelSize: 14
        }

        SettingsGlyph {
            visible: row.trailingGlyph !== ""
            Layout.rightMargin: 14
            glyph: row.trailingGlyph
            size: 18
            color: "#616161"
        }
    }
}
