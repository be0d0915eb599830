#pragma once

#include "echo_http_server.h"
#include "network_namespace.h"

#include <QString>

#include <memory>

namespace velmoran::tests {

// Three namespaces for traffic through a real tunnel, all on documentation addresses that no
// real network uses:
//
//   client 192.0.2.2 ── 192.0.2.1 server 203.0.113.1 ── 203.0.113.2 internet
//
// The server namespace holds the VPN servers (at 192.0.2.1) and is also the client's default
// gateway: it delivers to its own addresses, among them the "domestic" sites 198.51.100.1 and
// 198.51.100.130, and answers "network unreachable" for everything else, so the internet host
// is reachable from the client only through the tunnel. Echo servers on port 80 of the internet
// host and of the server's own addresses tell where a request came from.
class TunnelNetwork final {
public:
    static inline const QString clientAddress = QStringLiteral("192.0.2.2");
    static inline const QString serverAddress = QStringLiteral("192.0.2.1");
    static inline const QString serverUplinkAddress = QStringLiteral("203.0.113.1");
    static inline const QString internetAddress = QStringLiteral("203.0.113.2");
    static inline const QString domesticAddress = QStringLiteral("198.51.100.1");
    // Inside domesticNetwork, the range the tests' geographic rule set lists.
    static inline const QString geoDomesticAddress = QStringLiteral("198.51.100.130");
    static inline const QString geoDomesticNetwork = QStringLiteral("198.51.100.128/25");
    static constexpr int echoPort = 80;

    // `tag` keeps the namespaces' names apart from those of other runs.
    explicit TunnelNetwork(const QString &tag);
    ~TunnelNetwork();

    // Empty when the network stands, else why not.
    [[nodiscard]] const QString &problem() const { return m_problem; }

    [[nodiscard]] NetworkNamespace &client() { return *m_client; }
    [[nodiscard]] NetworkNamespace &server() { return *m_server; }
    [[nodiscard]] NetworkNamespace &internet() { return *m_internet; }

private:
    [[nodiscard]] bool build();
    [[nodiscard]] static bool setting(const NetworkNamespace &where, const QString &name,
                                      const QByteArray &value);

    std::unique_ptr<NetworkNamespace> m_client;
    std::unique_ptr<NetworkNamespace> m_server;
    std::unique_ptr<NetworkNamespace> m_internet;
    std::unique_ptr<EchoHttpServer> m_internetEcho;
    std::unique_ptr<EchoHttpServer> m_serverEcho;
    QString m_problem;
};

} // namespace velmoran::tests
