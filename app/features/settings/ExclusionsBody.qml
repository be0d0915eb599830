import QtQuick
import QtQuick.Layouts
import Velmoran

// The exclusions card's body: the three preset groups, then the personal list.
ColumnLayout {
    id: body

    property QtObject controller: null

    signal addSiteRequested()
    signal appPickerRequested()

    spacing: 0

    Repeater {
        model: body.controller.catalogue

        PresetGroupTile {
            Layout.fillWidth: true
            group: modelData
            controller: body.controller
        }
    }

    PanelDivider {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
    }

    MyListTile {
        Layout.fillWidth: true
        controller: body.controller
        onAddSiteRequested: body.addSiteRequested()
        onAppPickerRequested: body.appPickerRequested()
    }
}
