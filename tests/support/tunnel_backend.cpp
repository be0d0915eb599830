/*
 * Runs the backend fixture process inside the server namespace of a TunnelNetwork and gives tests
 * sign-in, config fetching and a compiled geographic rule set. Its seed is the shared test seed
 * plus two servers at the namespace's VPN address. Each call into the backend first opens a
 * NamespaceScope on the server namespace, so both the process and its API are reached from in
 * there. Files live in a temporary directory the object owns. start must succeed before signIn or
 * configAnswer, which use m_backend directly.
 */
#include "tunnel_backend.h"

#include "tunnel_network.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmoran::tests {

namespace {

// Both listed servers share the server namespace's address and differ in id, protocol and port;
// serverName is the id plus ".test", as in "nl-1.test".
QJsonObject server(const QString &id, const QString &protocol, int port)
{
    return QJsonObject{{"id", id},
                       {"name", id},
                       {"country", QStringLiteral("Нидерланды")},
                       {"countryCode", "NL"},
                       {"city", QStringLiteral("Амстердам")},
                       {"ip", TunnelNetwork::serverAddress},
                       {"port", port},
                       {"protocol", protocol},
                       {"pingMs", 20},
                       {"serverName", id + QStringLiteral(".test")}};
}

bool writeJson(const QString &path, const QJsonObject &content)
{
    QFile file(path);
    // True once the file opens and at least one byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(content).toJson()) > 0;
}

} // namespace

TunnelBackend::TunnelBackend(TunnelNetwork &network, QString engine)
    : m_network(network), m_engine(std::move(engine))
{
}

TunnelBackend::~TunnelBackend()
{
    // The backend is stopped from inside the same namespace it was started in, and only when start
    // got as far as making it.
    if (m_backend) {
        const NamespaceScope scope(m_network.server());
        m_backend->stop();
    }
}

bool TunnelBackend::writeSeed(const QString &path)
{
    QFile base(BackendProcess::testSeed());
    if (!base.open(QIODevice::ReadOnly))
        return false;
    // If the base seed is not valid JSON, this yields an empty object, and the seed then holds
    // only the two servers. Any "servers" list already in the seed is replaced.
    QJsonObject seed = QJsonDocument::fromJson(base.readAll()).object();
    seed.insert("servers", QJsonArray{server(vlessServer, "vless", 443),
                                      server(hysteria2Server, "hysteria2", 8443)});
    return writeJson(path, seed);
}

bool TunnelBackend::start()
{
    const QString seed = m_files.filePath("seed.json");
    // The seed is written before the backend is made, so a failure here leaves m_backend null and
    // the destructor does nothing.
    if (!m_files.isValid() || !writeSeed(seed))
        return false;
    m_backend = std::make_unique<BackendProcess>();
    const NamespaceScope scope(m_network.server());
    return scope.entered() && m_backend->start({"--listen-servers", "--engine", m_engine}, seed);
}

QString TunnelBackend::signIn(const QString &email)
{
    const NamespaceScope scope(m_network.server());
    return m_backend->tokenFor(email, QStringLiteral("tunnel-") + email);
}

QByteArray TunnelBackend::configAnswer(const QString &token, const QString &serverId,
                                       bool killSwitch, const QString &excludedDomain)
{
    const NamespaceScope scope(m_network.server());
    // Values go in as given. For example, "nl-1" with the domain "example.org" and the kill switch
    // on gives "/api/config?serverId=nl-1&excluded=example.org&killSwitch=true".
    std::string query = "/api/config?serverId=" + serverId.toStdString();
    if (!excludedDomain.isEmpty())
        query += "&excluded=" + excludedDomain.toStdString();
    if (killSwitch)
        query += "&killSwitch=true";
    const Answer answer = m_backend->get(query, token);
    return answer.status == 200 ? QByteArray::fromStdString(answer.raw) : QByteArray();
}

QString TunnelBackend::geoRuleSet(const QString &network)
{
    const QString compiled = m_files.filePath("geoip-ru.srs");
    // Returns an empty string when compiling fails.
    return compileGeoRuleSet(m_engine, network, compiled) ? compiled : QString();
}

bool TunnelBackend::compileGeoRuleSet(const QString &engine, const QString &network,
                                      const QString &path)
{
    // The source is a version 3 rule set with one ip_cidr entry, written next to the output with
    // ".json" appended. It is removed whether compiling succeeds or not.
    const QString source = path + QStringLiteral(".json");
    const QJsonObject rules{
        {"version", 3},
        {"rules", QJsonArray{QJsonObject{{"ip_cidr", QJsonArray{network}}}}}};
    const bool compiled = writeJson(source, rules)
        && NetworkNamespace::run(engine, {"rule-set", "compile", "--output", path, source});
    QFile::remove(source);
    return compiled;
}

} // namespace velmoran::tests
