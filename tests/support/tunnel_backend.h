#pragma once

#include "backend_fixture.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velmoran::tests {

class TunnelNetwork;

// The stand-in backend inside the server namespace of a TunnelNetwork, with two real servers
// there (VLESS and Hysteria2) and the accounts of the backend tests' seed. Its API listens on
// the server namespace's loopback; every call is made from in there.
class TunnelBackend final {
public:
    static inline const QString vlessServer = QStringLiteral("nl-1");
    static inline const QString hysteria2Server = QStringLiteral("fi-h2");

    TunnelBackend(TunnelNetwork &network, QString engine);
    ~TunnelBackend();

    [[nodiscard]] bool start();
    // A session token for the account, signed in by e-mail code (new addresses sign up).
    [[nodiscard]] QString signIn(const QString &email);
    // The raw answer of GET /api/config, empty unless 200.
    [[nodiscard]] QByteArray configAnswer(const QString &token, const QString &serverId,
                                          bool killSwitch, const QString &excludedDomain = {});
    // The geographic rule set as the host would download it, listing `network`; its path.
    [[nodiscard]] QString geoRuleSet(const QString &network);

    // The backend tests' seed with the two servers of the server namespace.
    [[nodiscard]] static bool writeSeed(const QString &path);
    // Compiles a rule set listing `network` to `path` with the engine.
    [[nodiscard]] static bool compileGeoRuleSet(const QString &engine, const QString &network,
                                                const QString &path);

private:

    TunnelNetwork &m_network;
    QString m_engine;
    QTemporaryDir m_files;
    std::unique_ptr<BackendProcess> m_backend;
};

} // namespace velmoran::tests
