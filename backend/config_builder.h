#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace velmoran::backend {

struct ServerRow;

// What the client asks of its tunnel configuration.
struct ConfigRequest final {
    QStringList excludedDomains;
    QStringList excludedPackages;
    bool killSwitch = false;
};

// Generates the sing-box document for one account and server: a tun inbound, the server's
// proxy outbound, a direct outbound, and routing that keeps excluded domains and Russian
// addresses off the tunnel. Name lookups that enter the tunnel are answered by the engine
// (excluded domains by the system's resolver, the rest through the proxy), so none leaks past it.
class ConfigBuilder final {
public:
    static inline const QString geoRuleSetFile = QStringLiteral("geoip-ru.srs");

    // `trustedCertificate` (PEM), when given, is the one certificate the proxy outbound accepts
    // from the server: the stand-in's servers present a self-signed one.
    [[nodiscard]] static QJsonObject build(const QString &vlessUuid, const ServerRow &server,
                                           const ConfigRequest &request,
                                           const QString &trustedCertificate = {});

private:
    [[nodiscard]] static QJsonObject proxyOutbound(const QString &vlessUuid,
                                                   const ServerRow &server,
                                                   const QString &trustedCertificate);
    [[nodiscard]] static QJsonObject tunInbound(const ConfigRequest &request);
    [[nodiscard]] static QJsonObject dns(const ConfigRequest &request);
    [[nodiscard]] static QJsonObject route(const ConfigRequest &request);
};

} // namespace velmoran::backend
