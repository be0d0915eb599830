/*
 * Turns the server rows and account uuids into one sing-box configuration object. Each
 * non-hysteria2 server yields one VLESS inbound. Each hysteria2 server yields a Hysteria2 inbound
 * and a VLESS inbound on the same ip and port. Every inbound lists every uuid as a user named by
 * its position, so user order follows the uuid list. The VLESS inbounds share one TLS object built
 * from the certificate and key paths, and a single direct outbound completes the document.
 */
#include "server_config_builder.h"

#include "server_catalog.h"

#include <QJsonArray>

namespace velmoran::backend {

namespace {

// Users are named by position: the engine's log names users, and a uuid is a credential.
QString userName(qsizetype index)
{
    // The index is zero-based, so the first uuid is named "account-1" and the third "account-3"; a
    // name depends only on position, so reordering the uuid list renames the users.
    return QStringLiteral("account-%1").arg(index + 1);
}

// Shared head of every inbound: both inbounds of a hysteria2 server take the row's ip and port
// from here, so they differ only in type, tag and the fields added later.
QJsonObject listening(const ServerRow &server, const QString &type, const QString &tag)
{
    return QJsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("tag"), tag},
        {QStringLiteral("listen"), server.ip},
        {QStringLiteral("listen_port"), server.port},
    };
}

} // namespace

QJsonObject ServerConfigBuilder::build(const std::vector<ServerRow> &servers,
                                       const QStringList &uuids, const QString &certificatePath,
                                       const QString &keyPath)
{
    const QJsonObject tls{
        {QStringLiteral("enabled"), true},
        {QStringLiteral("certificate_path"), certificatePath},
        {QStringLiteral("key_path"), keyPath},
    };
    QJsonArray inbounds;
    for (const ServerRow &server : servers) {
        // The Hysteria2 inbound keeps the bare server id as its tag, so the VLESS companion
        // appends "-tcp" to keep the tags distinct; for example, id "de-1" yields tags "de-1" and
        // "de-1-tcp".
        if (server.protocol == QLatin1String("hysteria2")) {
            inbounds.append(hysteria2(server, uuids, tls));
            inbounds.append(vless(server, server.id + QStringLiteral("-tcp"), uuids, tls));
        } else {
            inbounds.append(vless(server, server.id, uuids, tls));
        }
    }
    return QJsonObject{
        {QStringLiteral("log"), QJsonObject{{QStringLiteral("level"), QStringLiteral("info")},
                                            {QStringLiteral("timestamp"), false}}},
        {QStringLiteral("inbounds"), inbounds},
        {QStringLiteral("outbounds"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("direct")},
                                {QStringLiteral("tag"), QStringLiteral("direct")}}}},
    };
}

QJsonObject ServerConfigBuilder::vless(const ServerRow &server, const QString &tag,
                                       const QStringList &uuids, const QJsonObject &tls)
{
    QJsonArray users;
    for (qsizetype i = 0; i < uuids.size(); ++i) {
        // Every user gets the same flow value; the uuid is what the VLESS inbound matches.
        users.append(QJsonObject{{QStringLiteral("name"), userName(i)},
                                 {QStringLiteral("uuid"), uuids[i]},
                                 {QStringLiteral("flow"), QStringLiteral("xtls-rprx-vision")}});
    }
    QJsonObject inbound = listening(server, QStringLiteral("vless"), tag);
    inbound.insert(QStringLiteral("users"), users);
    inbound.insert(QStringLiteral("tls"), tls);
    return inbound;
}

// The TLS object is taken by value, so the alpn added below changes only this copy, and the object
// shared by the VLESS inbounds stays without it.
QJsonObject ServerConfigBuilder::hysteria2(const ServerRow &server, const QStringList &uuids,
                                           QJsonObject tls)
{
    QJsonArray users;
    for (qsizetype i = 0; i < uuids.size(); ++i) {
        users.append(QJsonObject{{QStringLiteral("name"), userName(i)},
                                 {QStringLiteral("password"), uuids[i]}});
    }
    tls.insert(QStringLiteral("alpn"), QJsonArray{QStringLiteral("h3")});
    QJsonObject inbound = listening(server, QStringLiteral("hysteria2"), server.id);
    inbound.insert(QStringLiteral("users"), users);
    inbound.insert(QStringLiteral("tls"), tls);
    return inbound;
}

} // namespace velmoran::backend
