import QtQuick
import Velmoran

LocationsScreen {
    readonly property var statusNames: ["disconnected", "connecting", "connected", "disconnecting"]

    loading: Servers.loading
    failed: Servers.hasError
    servers: Servers.servers
    latencies: Ping.latencies
    connectedServerId: Vpn.state.hasServer ? Vpn.state.connectedServer.id : ""
    status: statusNames[Vpn.status] || "disconnected"
    onMeasureRequested: LocationChooser.measure()
    onRefreshRequested: Servers.refresh()
    onAutomaticChosen: LocationChooser.chooseAutomatic()
    onServerChosen: (server) => LocationChooser.chooseServer(server)
    onNavigate: (where) => AppRouter.go(where)
}
