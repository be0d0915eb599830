#include "tunnel_network.h"

#include <QFile>

namespace velmoran::tests {

TunnelNetwork::TunnelNetwork(const QString &tag)
    : m_client(std::make_unique<NetworkNamespace>(QStringLiteral("velmoran-c-") + tag)),
      m_server(std::make_unique<NetworkNamespace>(QStringLiteral("velmoran-s-") + tag)),
      m_internet(std::make_unique<NetworkNamespace>(QStringLiteral("velmoran-i-") + tag))
{
    if (!m_client->exists() || !m_server->exists() || !m_internet->exists()) {
        m_problem = QStringLiteral("cannot make network namespaces (ip netns add)");
        return;
    }
    if (!build()) {
        m_problem = QStringLiteral("cannot wire the namespaces together");
        return;
    }
    m_internetEcho = std::make_unique<EchoHttpServer>(*m_internet, echoPort);
    m_serverEcho = std::make_unique<EchoHttpServer>(*m_server, echoPort);
    if (!m_internetEcho->listening() || !m_serverEcho->listening())
        m_problem = QStringLiteral("cannot listen inside the namespaces");
}

// Echo servers first: they hold sockets of the namespaces.
TunnelNetwork::~TunnelNetwork()
{
    m_internetEcho.reset();
    m_serverEcho.reset();
}

bool TunnelNetwork::build()
{
    const QString client = m_client->name();
    const QString internet = m_internet->name();
    const auto up = [](NetworkNamespace &where, const QString &link, const QString &address) {
        return where.ip({QStringLiteral("address"), QStringLiteral("add"), address,
                         QStringLiteral("dev"), link})
            && where.ip({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up")});
    };
    // IPv4 only: links would otherwise gain addresses of their own a moment after they come up.
    for (NetworkNamespace *where : {m_client.get(), m_server.get(), m_internet.get()}) {
        if (!setting(*where, QStringLiteral("ipv6/conf/default/disable_ipv6"), "1")
            || !setting(*where, QStringLiteral("ipv6/conf/all/disable_ipv6"), "1"))
            return false;
    }
    // Both ends of each pair are made inside the namespaces: none appears on the machine.
    return m_server->ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("to-client"),
                         QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                         QStringLiteral("name"), QStringLiteral("uplink"), QStringLiteral("netns"),
                         client})
        && m_server->ip({QStringLiteral("link"), QStringLiteral("add"),
                         QStringLiteral("to-internet"), QStringLiteral("type"),
                         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                         QStringLiteral("uplink"), QStringLiteral("netns"), internet})
        && up(*m_client, QStringLiteral("uplink"), clientAddress + QStringLiteral("/24"))
        && up(*m_server, QStringLiteral("to-client"), serverAddress + QStringLiteral("/24"))
        && up(*m_server, QStringLiteral("to-internet"), serverUplinkAddress + QStringLiteral("/24"))
        && up(*m_internet, QStringLiteral("uplink"), internetAddress + QStringLiteral("/24"))
        && up(*m_server, QStringLiteral("lo"), domesticAddress + QStringLiteral("/32"))
        && up(*m_server, QStringLiteral("lo"), geoDomesticAddress + QStringLiteral("/32"))
        && m_client->ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                         QStringLiteral("via"), serverAddress})
        // Forwarding on, and refused for all that comes from the client: the refusal is then
        // answered ("network unreachable") instead of dropped, so a request fails at once.
        && setting(*m_server, QStringLiteral("ipv4/ip_forward"), "1")
        // Every request may learn at once that it has no way out, not one a second.
        && setting(*m_server, QStringLiteral("ipv4/icmp_ratelimit"), "0")
        && m_server->ip({QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("iif"),
                         QStringLiteral("to-client"), QStringLiteral("unreachable"),
                         QStringLiteral("pref"), QStringLiteral("100")});
}

// /proc/sys/net shows the namespace of the thread that opens it.
bool TunnelNetwork::setting(const NetworkNamespace &where, const QString &name,
                            const QByteArray &value)
{
    const NamespaceScope scope(where);
    QFile file(QStringLiteral("/proc/sys/net/") + name);
    return scope.entered() && file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
}

} // namespace velmoran::tests
