import QtQuick
import Velmoran

HomeScreen {
    status: VpnFields.status
    errorCode: VpnFields.error
    connectedServer: VpnFields.server === undefined ? null : VpnFields.server
    switchNotice: Vpn.state.switchNotice
    subscription: Auth.state.hasSubscription ? Auth.state.subscription : null
    autoMode: AutoMode.enabled
    isTv: Tv.isTv
    loadLastServer: function() { return Vpn.lastServer() }
    popCrashLog: function() { return Vpn.takeCrashLog() }
    onToggleRequested: Vpn.toggleConnection()
    onSwitchNoticeShown: Vpn.dismissSwitchNotice()
    onNavigate: (where) => AppRouter.go(where)
}
