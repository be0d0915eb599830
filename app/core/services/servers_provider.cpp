/*
 * Holds the backend's server list together with loading and error flags, all announced through one
 * changed signal. load numbers each fetch and drops any answer that a newer fetch has overtaken.
 * It reports an API or parse failure as an error text, and on success replaces the list and passes
 * it to VpnNotifier, which starts latency sweeps over it.
 */
#include "core/services/servers_provider.h"

#include "app_container.h"
#include "core/api/api_client.h"
#include "core/models/record_list.h"
#include "core/services/vpn_notifier.h"
#include "core/services/while_alive.h"

#include <QJSEngine>

namespace velmoran {

ServersProvider::ServersProvider(ApiClient &api, VpnNotifier &vpn, QObject *parent)
    : QObject(parent), m_api(api), m_vpn(vpn) {}

ServersProvider *ServersProvider::create(QQmlEngine *, QJSEngine *) {
    ServersProvider *provider = &AppContainer::instance().servers();
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}

QVariantList ServersProvider::serversVariant() const {
    QVariantList list;
    list.reserve(m_servers.size());
    for (const Server &server : m_servers) {
        list.append(QVariant::fromValue(server));
    }
    return list;
}

std::optional<QList<Server>> ServersProvider::currentList() const {
    // A stale error also hides the list while a new fetch is loading, because load clears m_error
    // only after a successful answer.
    if (m_loading || m_error) {
        return std::nullopt;
    }
    return m_servers;
}

void ServersProvider::refresh() {
    auto fetch = load();
    Q_UNUSED(fetch);
}

QCoro::Task<> ServersProvider::load() {
    const quint64 fetch = ++m_fetch;
    m_loading = true;
    Q_EMIT changed();
    auto request = whileAlive(this, m_api.getServers());
    const ApiResult<QVariantList> answer = co_await request;
    // Example: fetch 1 is still waiting when refresh starts fetch 2, so fetch 1's answer finds
    // m_fetch at 2 and leaves the state to fetch 2.
    if (fetch != m_fetch) {
        co_return; // a newer fetch decides
    }
    m_loading = false;
    if (!answer.ok()) {
        // An empty failure message falls back to the failure kind's name, so error is never empty
        // while hasError is true.
        m_error = answer.failure().message.isEmpty()
                      ? ApiFailure::kindName(answer.failure().kind)
                      : answer.failure().message;
        Q_EMIT changed();
        co_return;
    }
    auto servers = recordsFromJson<Server>(QVariant(answer.value()));
    if (!servers) {
        // On a parse failure the previous list stays in m_servers, but currentList reports none.
        m_error = servers.error().message;
        Q_EMIT changed();
        co_return;
    }
    m_error.reset();
    m_servers = std::move(servers).value();
    m_vpn.setServers(m_servers);
    Q_EMIT changed();
}

} // namespace velmoran
