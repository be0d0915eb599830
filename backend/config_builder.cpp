/*
 * Assembles the client's JSON tunnel configuration from fixed parts and the client's
 * ConfigRequest. build joins a logging block with the results of dns, tunInbound, proxyOutbound
 * and route. Those parts refer to each other only through the tag strings kept here, so a renamed
 * tag must change everywhere it is used. Excluded domains appear twice: once in the DNS rules and
 * once in the routing rules.
 */
#include "config_builder.h"

#include "server_catalog.h"

#include <QJsonArray>

namespace velmoran::backend {

namespace {

// These tags tie the routing and DNS rules to the outbounds built in build, so their texts must
// match the outbound tags exactly.
const QString proxyTag = QStringLiteral("proxy");
const QString directTag = QStringLiteral("direct");
// Names the rule set both where route declares it and where a routing rule refers to it.
const QString geoRuleSetTag = QStringLiteral("geoip-ru");

QJsonObject tls(const ServerRow &server)
{
    // TLS is always enabled and uses the server's own server name; proxyOutbound adds each
    // protocol's extra fields to this object.
    return QJsonObject{
        {QStringLiteral("enabled"), true},
        {QStringLiteral("server_name"), server.serverName},
    };
}

} // namespace

QJsonObject ConfigBuilder::build(const QString &vlessUuid, const ServerRow &server,
                                 const ConfigRequest &request, const QString &trustedCertificate)
{
    // The proxy outbound comes first and the direct one second. Rules pick between them by tag,
    // and everything that no rule matches goes to the proxy.
    return QJsonObject{
        {QStringLiteral("log"),
         QJsonObject{{QStringLiteral("level"), QStringLiteral("info")},
                     {QStringLiteral("timestamp"), true},
                     {QStringLiteral("output"), QStringLiteral("box.log")}}},
        {QStringLiteral("dns"), dns(request)},
        {QStringLiteral("inbounds"), QJsonArray{tunInbound(request)}},
        {QStringLiteral("outbounds"),
         QJsonArray{proxyOutbound(vlessUuid, server, trustedCertificate),
                    QJsonObject{{QStringLiteral("type"), directTag},
                                {QStringLiteral("tag"), directTag}}}},
        {QStringLiteral("route"), route(request)},
    };
}

QJsonObject ConfigBuilder::proxyOutbound(const QString &vlessUuid, const ServerRow &server,
                                         const QString &trustedCertificate)
{
    // The server's protocol text is used as the outbound type just as it is stored. Only hysteria2
    // is told apart below; every other protocol takes the uuid branch.
    QJsonObject outbound{
        {QStringLiteral("type"), server.protocol},
        {QStringLiteral("tag"), proxyTag},
        {QStringLiteral("server"), server.ip},
        {QStringLiteral("server_port"), server.port},
    };
    QJsonObject security = tls(server);
    // When a certificate is given, its PEM text goes into the TLS block; without one the key is
    // left out.
    if (!trustedCertificate.isEmpty())
        security.insert(QStringLiteral("certificate"), trustedCertificate);
    if (server.protocol == QLatin1String("hysteria2")) {
        // For hysteria2 the account's identifier serves as the password, and ALPN is fixed to h3.
        outbound.insert(QStringLiteral("password"), vlessUuid);
        security.insert(QStringLiteral("alpn"), QJsonArray{QStringLiteral("h3")});
    } else {
        // Every other protocol gets the identifier as uuid, the vision flow, xudp packet encoding
        // and a uTLS chrome fingerprint.
        outbound.insert(QStringLiteral("uuid"), vlessUuid);
        outbound.insert(QStringLiteral("flow"), QStringLiteral("xtls-rprx-vision"));
        outbound.insert(QStringLiteral("packet_encoding"), QStringLiteral("xudp"));
        security.insert(QStringLiteral("utls"),
                        QJsonObject{{QStringLiteral("enabled"), true},
                                    {QStringLiteral("fingerprint"), QStringLiteral("chrome")}});
    }
    outbound.insert(QStringLiteral("tls"), security);
    return outbound;
}

QJsonObject ConfigBuilder::tunInbound(const ConfigRequest &request)
{
    // strict_route is set straight from the kill switch. exclude_package passes the requested
    // packages through as given, and an empty list yields an empty array.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("tun")},
        {QStringLiteral("tag"), QStringLiteral("tun-in")},
        {QStringLiteral("interface_name"), QStringLiteral("velmoran0")},
        {QStringLiteral("address"), QJsonArray{QStringLiteral("172.19.0.1/30")}},
        {QStringLiteral("mtu"), 1500},
        {QStringLiteral("auto_route"), true},
        {QStringLiteral("strict_route"), request.killSwitch},
        {QStringLiteral("stack"), QStringLiteral("system")},
        {QStringLiteral("exclude_package"), QJsonArray::fromStringList(request.excludedPackages)},
    };
}

QJsonObject ConfigBuilder::dns(const ConfigRequest &request)
{
    QJsonArray rules;
    // With no excluded domains the rules array stays empty, so every lookup falls to the final
    // remote server.
    if (!request.excludedDomains.isEmpty()) {
        rules.append(QJsonObject{
            {QStringLiteral("domain_suffix"), QJsonArray::fromStringList(request.excludedDomains)},
            {QStringLiteral("server"), QStringLiteral("local")},
        });
    }
    // The remote server detours through the proxy tag, so any lookup not sent to local travels
    // inside the tunnel.
    return QJsonObject{
        {QStringLiteral("servers"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("tls")},
                                {QStringLiteral("tag"), QStringLiteral("remote")},
                                {QStringLiteral("server"), QStringLiteral("1.1.1.1")},
                                {QStringLiteral("detour"), proxyTag}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("local")},
                                {QStringLiteral("tag"), QStringLiteral("local")}}}},
        {QStringLiteral("rules"), rules},
        {QStringLiteral("final"), QStringLiteral("remote")},
    };
}

QJsonObject ConfigBuilder::route(const ConfigRequest &request)
{
    // Sniffing first: the domain rules need the names it finds, and lookups are told by it.
    QJsonArray rules{QJsonObject{{QStringLiteral("action"), QStringLiteral("sniff")}},
                     QJsonObject{{QStringLiteral("protocol"), QStringLiteral("dns")},
                                 {QStringLiteral("action"), QStringLiteral("hijack-dns")}},
                     QJsonObject{{QStringLiteral("ip_is_private"), true},
                                 {QStringLiteral("outbound"), directTag}}};
    // Rules are tried in order, so excluded domains are checked after private addresses and before
    // the geo rule; the first match decides the outbound.
    if (!request.excludedDomains.isEmpty()) {
        rules.append(QJsonObject{
            {QStringLiteral("domain_suffix"), QJsonArray::fromStringList(request.excludedDomains)},
            {QStringLiteral("outbound"), directTag},
        });
    }
    // The rule set is declared below as a local binary file at geoRuleSetFile, so that file must
    // be present wherever the configuration is used.
    rules.append(QJsonObject{{QStringLiteral("rule_set"), QJsonArray{geoRuleSetTag}},
                             {QStringLiteral("outbound"), directTag}});
    // The local resolver is the default for resolving domain names that outbounds need.
    return QJsonObject{
        {QStringLiteral("rules"), rules},
        {QStringLiteral("rule_set"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("local")},
                                {QStringLiteral("tag"), geoRuleSetTag},
                                {QStringLiteral("format"), QStringLiteral("binary")},
                                {QStringLiteral("path"), geoRuleSetFile}}}},
        {QStringLiteral("final"), proxyTag},
        {QStringLiteral("auto_detect_interface"), true},
        {QStringLiteral("default_domain_resolver"), QStringLiteral("local")},
    };
}

} // namespace velmoran::backend
