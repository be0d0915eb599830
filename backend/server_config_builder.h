#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace velmoran::backend {

struct ServerRow;

// The sing-box document of the stand-in's own servers: one inbound per seeded server, accepting
// exactly the given account uuids. Hysteria2 is UDP; its server also answers TCP on the same port
// (VLESS over TLS), as the client's health probe opens a TCP connection to whatever it is on.
class ServerConfigBuilder final {
public:
    [[nodiscard]] static QJsonObject build(const std::vector<ServerRow> &servers,
                                           const QStringList &uuids,
                                           const QString &certificatePath,
                                           const QString &keyPath);

private:
    [[nodiscard]] static QJsonObject vless(const ServerRow &server, const QString &tag,
                                           const QStringList &uuids, const QJsonObject &tls);
    [[nodiscard]] static QJsonObject hysteria2(const ServerRow &server, const QStringList &uuids,
                                               QJsonObject tls);
};

} // namespace velmoran::backend
