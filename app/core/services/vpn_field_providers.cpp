/*
 * Splits VpnNotifier's single state into three QML properties. take re-reads the whole state on
 * every stateChanged and emits a field's own signal only when that field differs from the stored
 * copy.
 */
#include "core/services/vpn_field_providers.h"

#include "app_container.h"
#include "core/services/vpn_notifier.h"

#include <QJSEngine>

#include <array>

namespace velmoran {
namespace {
// The array is indexed by statusIndex; at() throws for an index past the four names.
constexpr std::array statusNames{"disconnected", "connecting", "connected", "disconnecting"};
}

VpnFieldProviders::VpnFieldProviders(VpnNotifier &vpn, QObject *parent)
    : QObject(parent), m_vpn(vpn) {
    // Seeds the fields before connecting, so the first read already matches the current state.
    take();
    connect(&m_vpn, &VpnNotifier::stateChanged, this, &VpnFieldProviders::take);
}

VpnFieldProviders *VpnFieldProviders::create(QQmlEngine *, QJSEngine *) {
    // Unlike the other singletons, each engine gets its own instance.
    return new VpnFieldProviders(AppContainer::instance().vpn()); // owned by the engine
}

QVariant VpnFieldProviders::server() const {
    const auto &server = m_vpn.state().connectedServer();
    return server ? QVariant::fromValue(*server) : QVariant();
}

void VpnFieldProviders::take() {
    const VpnState &state = m_vpn.state();
    const QString status = QString::fromLatin1(statusNames.at(std::size_t(state.statusIndex())));
    const QString error = state.error().value_or(QString());
    const auto &server = state.connectedServer();
    const std::optional<QString> serverId =
        server ? std::optional(server->id()) : std::nullopt;
    if (status != m_status) {
        m_status = status;
        Q_EMIT statusChanged();
    }
    if (error != m_error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
    // The server is compared by id only, so a new Server value with the same id raises no
    // serverChanged.
    if (serverId != m_serverId) {
        m_serverId = serverId;
        Q_EMIT serverChanged();
    }
}

} // namespace velmoran
