import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmoran

// The second tab: servers grouped by country and protocol with their latencies; a tap pins a
// server (or the automatic choice), connects and goes home.
Rectangle {
    id: screen

    // Bound by the caller: the list holder's state, the latency table, the connection.
    property bool loading: true
    property bool failed: false
    property var servers: []
    property var latencies: ({})
    property string connectedServerId: ""
    property string status: "disconnected"

    // Asked of the caller.
    signal measureRequested()
    signal refreshRequested()
    signal automaticChosen()
    signal serverChosen(var server)
    signal navigate(string location)

    // Runs in the screen's own context: the tapped row may be rebuilt (and gone) as soon as the
    // connection starts, so a row must not carry on after asking for it.
    function choose(server) {
        if (server)
            screen.serverChosen(server)
        else
            screen.automaticChosen()
        screen.navigate("/")
    }

    function refresh() {
        screen.refreshRequested()
        watcher.start()
    }

    // Opens or closes a group; an opened group's rows are brought into view, its own row kept.
    function toggleGroup(key) {
        model.toggleGroup(key)
        if (model.lastRowOfGroup(key) === model.indexOfKey(key))
            return // closed
        list.positionViewAtIndex(model.lastRowOfGroup(key), ListView.Contain)
        list.positionViewAtIndex(model.indexOfKey(key), ListView.Contain)
    }

    // A reload over a good list keeps it on screen; a failed list gives way to the spinner.
    readonly property bool listShown: !failed && servers && servers.length > 0
    readonly property bool offlineShown: failed && !loading

    color: "#080808"

    onServersChanged: if (servers && servers.length > 0) screen.measureRequested()
    Component.onCompleted: {
        watcher.start()
        Qt.callLater(function() {
            if (screen.servers && screen.servers.length > 0)
                screen.measureRequested()
        })
    }

    LocationsModel {
        id: model
        servers: screen.servers || []
        latencies: screen.latencies || ({})
        connectedServerId: screen.connectedServerId
        status: screen.status
    }

    // While the list is in error, try the network every 3 s and refetch once it answers.
    NetworkWatcher {
        id: watcher
        objectName: "networkWatcher"
        failed: screen.failed
        onOnline: screen.refreshRequested()
    }

    Item {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56

        Text {
            anchors.centerIn: parent
            text: "Локации"
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        ToolButton {
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue5d5"
            font.family: Icons.filled
            font.pixelSize: 24
            onClicked: {
                screen.refresh()
                screen.measureRequested()
            }
        }
    }

    Rectangle {
        id: panel
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        anchors.bottomMargin: 74
        radius: 20
        color: "#111111"
        clip: true

        BusyIndicator {
            objectName: "listSpinner"
            anchors.centerIn: parent
            visible: !screen.listShown && !screen.offlineShown
            running: visible
            Material.accent: "#E53935"
        }

        Column {
            objectName: "offlineNotice"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            visible: screen.offlineShown

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\ue648"
                font.family: Icons.filled
                font.pixelSize: 64
                color: "#6A6A6A"
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Нет подключения к сети"
                color: "white"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Список серверов загрузится\nавтоматически при появлении сети"
                color: "#8A8A8A"
                font.pixelSize: 14
            }

            Button {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\ue5d5  Повторить"
                highlighted: true
                Material.background: "#E53935"
                onClicked: screen.refresh()
            }
        }

        Column {
            anchors.fill: parent
            visible: screen.listShown

            LocationRow {
                objectName: "automaticRow"
                width: parent.width
                row: model.automaticRow
                onTapped: {
                    screen.choose(null)
                }
            }

            Rectangle { width: parent.width; height: 1; color: "#1F1F1F" }

            ListView {
                id: list
                objectName: "serverList"
                width: parent.width
                height: parent.height - 69
                // Rows scrolled past the top would otherwise be drawn over the automatic row
                // and take its taps.
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                cacheBuffer: 600
                topMargin: 8
                bottomMargin: 8
                model: model

                delegate: Item {
                    id: entry
                    required property var row
                    required property string kind
                    required property string key
                    width: list.width
                    height: kind === "header" ? 32 : rowItem.height + 1

                    Text {
                        visible: entry.kind === "header"
                        x: 16
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        text: entry.row.title || ""
                        color: "#8A8A8A"
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.5
                    }

                    LocationRow {
                        id: rowItem
                        objectName: "row_" + entry.key
                        visible: entry.kind !== "header"
                        width: parent.width
                        indent: entry.kind === "server" ? 16 : 0
                        row: entry.row
                        onTapped: {
                            const server = model.serverForRow(entry.key)
                            if (server)
                                screen.choose(server)
                        }
                        onExpandToggled: screen.toggleGroup(entry.key)
                    }

                    Rectangle {
                        objectName: "divider_" + entry.key
                        visible: entry.row.dividerIndent >= 0
                        anchors.bottom: parent.bottom
                        x: Math.max(0, entry.row.dividerIndent)
                        width: parent.width - x
                        height: 1
                        color: "#1F1F1F"
                    }
                }
            }
        }
    }
}
