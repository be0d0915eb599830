import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmoran

// The sheet that lists the installed applications for the personal list. It opens at 85 % of
// the height and can be dragged between 50 % and 95 %; dragged lower, it closes.
Popup {
    id: sheet

    // An AppPickerController, or a stand-in with the same members.
    property QtObject controller: null
    property var alreadyAdded: []
    property real heightFactor: 0.85
    readonly property alias searchField: searchField
    readonly property alias list: appList

    signal addRequested(string name, string packageName)

    // While dragged the sheet follows between 30 % and 95 %; let go below 50 % it closes.
    function dragTo(factor) {
        heightFactor = Math.max(0.3, Math.min(0.95, factor))
    }

    function settle() {
        if (heightFactor < 0.5)
            close()
        else
            heightFactor = Math.max(0.5, heightFactor)
    }

    function tap(app) {
        if (controller.markAdded(app.packageName))
            sheet.addRequested(app.name, app.packageName)
    }

    modal: true
    dim: true
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 390
    height: parent ? parent.height * heightFactor : 600
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }

    Component.onCompleted: controller.start(alreadyAdded)

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -20
            radius: 20
            color: "#141414"
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        // Grab handle: dragging it resizes the sheet.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 24

            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 4
                radius: 2
                color: "#616161"
            }
            MouseArea {
                property real startY: 0
                property real startFactor: 0
                anchors.fill: parent
                cursorShape: Qt.SizeVerCursor
                onPressed: (mouse) => {
                    startY = mapToItem(null, 0, mouse.y).y
                    startFactor = sheet.heightFactor
                }
                onPositionChanged: (mouse) => {
                    const root = sheet.parent ? sheet.parent.height : 1
                    const moved = mapToItem(null, 0, mouse.y).y - startY
                    sheet.dragTo(startFactor - moved / root)
                }
                onReleased: sheet.settle()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            Text {
                Layout.fillWidth: true
                text: "Выбрать приложения"
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Button {
                objectName: "doneButton"
                text: "Готово"
                font.capitalization: Font.MixedCase
                flat: true
                font.weight: Font.DemiBold
                Material.foreground: "#E53935"
                onClicked: sheet.close()
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            Layout.bottomMargin: 8
            leftPadding: 44
            placeholderText: "Поиск..."
            placeholderTextColor: "#757575"
            color: "white"
            font.pixelSize: 14
            Material.accent: "#E53935"
            background: Rectangle {
                implicitHeight: 44
                radius: 12
                color: "#2A2A2A"
            }
            onTextChanged: sheet.controller.setFilter(text)

            SettingsGlyph {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue8b6"
                size: 20
                color: "#9E9E9E"
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "pickerRing"
                anchors.centerIn: parent
                visible: sheet.controller.loading
                running: visible
                Material.accent: "#E53935"
            }

            Column {
                objectName: "pickerNotice"
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 8
                visible: !sheet.controller.loading && sheet.controller.failed

                SettingsGlyph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    glyph: "\ue859"
                    size: 40
                    color: "#616161"
                }
                Text {
                    width: parent.width
                    text: "Список приложений недоступен на этом устройстве"
                    color: "#9E9E9E"
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            ListView {
                id: appList
                objectName: "appList"
                anchors.fill: parent
                clip: true
                visible: !sheet.controller.loading && !sheet.controller.failed
                model: sheet.controller.apps
                ScrollIndicator.vertical: ScrollIndicator {}

                // At its top, a downward drag moves the sheet rather than the list: the list
                // stays put and the finger's travel resizes the sheet.
                boundsBehavior: Flickable.DragOverBounds
                boundsMovement: Flickable.StopAtBounds
                property real dragStartFactor: 0
                property bool draggingSheet: false
                onDraggingChanged: {
                    if (dragging) {
                        draggingSheet = atYBeginning
                        dragStartFactor = sheet.heightFactor
                    } else if (draggingSheet) {
                        draggingSheet = false
                        sheet.settle()
                    }
                }
                onVerticalOvershootChanged: {
                    if (!draggingSheet || !dragging || !sheet.parent)
                        return
                    // The finger's travel in the window (the list measures drags in window
                    // coordinates, so its moving with the sheet does not count); Qt halves a
                    // drag past the bounds.
                    const travel = -2 * verticalOvershoot
                    sheet.dragTo(dragStartFactor - Math.max(0, travel) / sheet.parent.height)
                }


                delegate: Item {
                    id: row
                    required property var modelData
                    readonly property bool added: sheet.controller.added.indexOf(modelData.packageName) >= 0

                    objectName: "app_" + modelData.packageName
                    width: appList.width
                    height: 64

                    MouseArea {
                        anchors.fill: parent
                        enabled: !row.added
                        onClicked: sheet.tap(row.modelData)
                    }

                    Item {
                        id: iconBox
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40

                        AppIconItem {
                            id: appIcon
                            anchors.fill: parent
                            iconName: row.modelData.iconName
                            visible: available
                            cornerRadius: 10
                        }
                        Rectangle {
                            objectName: "placeholderIcon"
                            anchors.fill: parent
                            visible: !appIcon.available
                            radius: 10
                            color: "#2A2A2A"
                            SettingsGlyph {
                                anchors.centerIn: parent
                                glyph: "\ue859"
                                size: 22
                                color: "#9E9E9E"
                            }
                        }
                    }

                    Column {
                        anchors.left: iconBox.right
                        anchors.right: mark.left
                        anchors.leftMargin: 14
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: row.modelData.name
                            color: "white"
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: row.modelData.packageName
                            color: "#9E9E9E"
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }

                    SettingsGlyph {
                        id: mark
                        objectName: "mark"
                        anchors.right: parent.right
                        anchors.rightMargin: 18
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: row.added ? "\ue86c" : "\ue147"
                        size: 26
                        color: row.added ? "#4CAF50" : "#E53935"
                    }
                }
            }
        }
    }
}
