/*
 * Turns location taps into actions. Each choice is written to preferences and to the auto-mode
 * service first, and only then does a connection start through the VPN service, whose returned
 * task is not awaited.
 */
#include "location_chooser.h"

#include "app_container.h"
#include "core/models/server.h"
#include "core/services/auto_mode_provider.h"
#include "core/services/ping_notifier.h"
#include "core/services/servers_provider.h"
#include "core/services/vpn_notifier.h"
#include "core/storage/preferences.h"

#include <QJSEngine>

namespace velmoran {

LocationChooser::LocationChooser(AppContainer &container, QObject *parent)
    : QObject(parent), m_container(container) {}

LocationChooser *LocationChooser::create(QQmlEngine *, QJSEngine *) {
    return new LocationChooser(AppContainer::instance()); // owned by the engine
}

void LocationChooser::chooseAutomatic() {
    Preferences preferences(m_container.preferencesStore());
    preferences.setAutoMode(true);
    m_container.autoMode().setEnabled(true);
    // The pinned id is removed, so preferences hold only the automatic mode.
    preferences.removePreferredServerId();
    auto connecting = m_container.vpn().connect(std::nullopt);
    Q_UNUSED(connecting);
}

void LocationChooser::chooseServer(const QVariant &server) {
    // Anything other than a Server value, an empty QVariant included, is ignored and changes
    // nothing.
    if (server.metaType() != QMetaType::fromType<Server>()) {
        return;
    }
    const Server chosen = server.value<Server>();
    Preferences preferences(m_container.preferencesStore());
    preferences.setAutoMode(false);
    m_container.autoMode().setEnabled(false);
    preferences.setPreferredServerId(chosen.id());
    auto connecting = m_container.vpn().connect(chosen);
    Q_UNUSED(connecting);
}

void LocationChooser::measure() {
    const std::optional<QList<Server>> servers = m_container.servers().currentList();
    // An empty list is not measured either.
    if (servers && !servers->isEmpty()) {
        m_container.ping().measure(*servers);
    }
}

} // namespace velmoran
