// Packets through the real tunnel: the packet-tunnel extension runs the real engine in a client
// namespace with the configuration the stand-in backend hands out, patched by the app's own code;
// the backend's servers are real engine inbounds in a server namespace. Where a request arrives
// from tells whether it went through the tunnel.
#include "client_start_options.h"
#include "real_tunnel.h"
#include "tunnel_backend.h"
#include "tunnel_network.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

using namespace velmoran::tests;

namespace {

const QString kEngine = QStringLiteral(TUNNEL_ENGINE);
const QString kExcludedDomain = QStringLiteral("bank.test");

bool unreachable(const HttpAnswer &answer)
{
    return answer.error == ENETUNREACH || answer.error == EHOSTUNREACH;
}

QString describe(const HttpAnswer &answer)
{
    return QStringLiteral("error %1 (%2), body %3")
        .arg(answer.error)
        .arg(QString::fromLocal8Bit(std::strerror(answer.error)), QString::fromUtf8(answer.body));
}

// A self-signed certificate for the same name that the servers do not hold.
QString otherCertificate(const QString &name)
{
    QString pair;
    if (!NetworkNamespace::run(kEngine, {"generate", "tls-keypair", name}, &pair))
        return {};
    const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    const QString end = QStringLiteral("-----END CERTIFICATE-----");
    const qsizetype from = pair.indexOf(begin);
    const qsizetype to = pair.indexOf(end, from);
    return from < 0 || to < 0 ? QString() : pair.mid(from, to + end.size() - from) + '\n';
}

// The lines one text has and the other lacks, marked - and +.
QString changedLines(const QString &before, const QString &after)
{
    const QStringList old = before.split('\n');
    const QStringList now = after.split('\n');
    QStringList changes;
    for (const QString &line : old) {
        if (!now.contains(line))
            changes << "- " + line;
    }
    for (const QString &line : now) {
        if (!old.contains(line))
            changes << "+ " + line;
    }
    return changes.join('\n');
}

} // namespace

class TestTunnelTraffic final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void routesEachRequestItsWay_data();
    void routesEachRequestItsWay();
    void serversAcceptExactlyTheirAccounts_data();
    void serversAcceptExactlyTheirAccounts();
    void killedExtensionLeavesNoTrace_data();
    void killedExtensionLeavesNoTrace();

private:
    [[nodiscard]] QByteArray configAnswer(const QString &token, const QString &serverId, bool killSwitch);
    [[nodiscard]] std::unique_ptr<RealTunnel> tunnel() const;
    [[nodiscard]] HttpAnswer get(const QString &ip, const QString &host = QStringLiteral("example.test")) const;
    void verifyBackToStart(const RealTunnel &tunnel) const;

    std::unique_ptr<TunnelNetwork> m_network;
    std::unique_ptr<TunnelBackend> m_backend;
    QString m_geoRuleSet;
    QString m_routingBefore;
    QString m_paidToken;
    QString m_newcomerToken;
};

void TestTunnelTraffic::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root to build network namespaces (ip netns); CI runs as root");
    QVERIFY2(QFile::exists(kEngine), qPrintable(kEngine + " is missing; scripts/setup builds it"));
    m_network = std::make_unique<TunnelNetwork>(QString::number(::getpid()));
    if (!m_network->problem().isEmpty())
        QSKIP(qPrintable(m_network->problem()));
    m_routingBefore = m_network->client().routing();
    QVERIFY(!m_routingBefore.isEmpty());

    m_backend = std::make_unique<TunnelBackend>(*m_network, kEngine);
    QVERIFY(m_backend->start());
    // The host downloads the geographic rule set; here it lists one "domestic" range.
    m_geoRuleSet = m_backend->geoRuleSet(TunnelNetwork::geoDomesticNetwork);
    QVERIFY(!m_geoRuleSet.isEmpty());
    m_paidToken = m_backend->signIn(QStringLiteral("paid@example.org"));
    // This account comes into being after the servers started: they must take it all the same.
    m_newcomerToken = m_backend->signIn(QStringLiteral("newcomer@example.org"));
    QVERIFY(!m_paidToken.isEmpty() && !m_newcomerToken.isEmpty());
}

void TestTunnelTraffic::cleanupTestCase()
{
    m_backend.reset();
    m_network.reset();
}

QByteArray TestTunnelTraffic::configAnswer(const QString &token, const QString &serverId, bool killSwitch)
{
    return m_backend->configAnswer(token, serverId, killSwitch, kExcludedDomain);
}

std::unique_ptr<RealTunnel> TestTunnelTraffic::tunnel() const
{
    return std::make_unique<RealTunnel>(m_network->client(), QStringLiteral(PACKET_TUNNEL), kEngine, m_geoRuleSet);
}

HttpAnswer TestTunnelTraffic::get(const QString &ip, const QString &host) const
{
    return httpGet(m_network->client(), ip, TunnelNetwork::echoPort, host);
}

// No interface, no rule, no route of the tunnel left; the internet out of reach again.
void TestTunnelTraffic::verifyBackToStart(const RealTunnel &tunnel) const
{
    QString links;
    QVERIFY(m_network->client().ip({"link", "show"}, &links));
    QVERIFY2(!links.contains("velmoran0"), qPrintable(links));
    const QString routing = m_network->client().routing();
    QVERIFY2(routing == m_routingBefore, qPrintable(changedLines(m_routingBefore, routing)));
    const HttpAnswer after = get(TunnelNetwork::internetAddress);
    QVERIFY2(unreachable(after), qPrintable(describe(after) + "\n" + tunnel.log()));
}

void TestTunnelTraffic::routesEachRequestItsWay_data()
{
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<bool>("killSwitch");
    QTest::newRow("vless") << TunnelBackend::vlessServer << false;
    QTest::newRow("vless, kill switch") << TunnelBackend::vlessServer << true;
    QTest::newRow("hysteria2") << TunnelBackend::hysteria2Server << false;
    QTest::newRow("hysteria2, kill switch") << TunnelBackend::hysteria2Server << true;
}

void TestTunnelTraffic::routesEachRequestItsWay()
{
    QFETCH(QString, serverId);
    QFETCH(bool, killSwitch);
    QVERIFY2(unreachable(get(TunnelNetwork::internetAddress)), "the internet is reachable without the tunnel");
    const QByteArray options = ClientStartOptions::fromConfigAnswer(configAnswer(m_paidToken, serverId, killSwitch));
    QVERIFY(!options.isEmpty());
    const auto running = tunnel();
    QVERIFY2(running->start(options), running->log().constData());

    struct Request {
        const char *what;
        QString ip;
        QString host;
        QString seenFrom;
    };
    const Request requests[] = {
        {"the internet, through the server", TunnelNetwork::internetAddress, "example.test",
         TunnelNetwork::serverUplinkAddress},
        {"an excluded domain, direct", TunnelNetwork::domesticAddress, kExcludedDomain,
         TunnelNetwork::clientAddress},
        {"the same address under another name, tunnelled", TunnelNetwork::domesticAddress,
         "shop.test", TunnelNetwork::domesticAddress},
        {"an address of the geographic rule set, direct", TunnelNetwork::geoDomesticAddress,
         "shop.test", TunnelNetwork::clientAddress},
    };
    for (const Request &request : requests) {
        const HttpAnswer answer = get(request.ip, request.host);
        QVERIFY2(answer.ok(), qPrintable(QString::fromLatin1(request.what) + ": " + describe(answer)));
        QVERIFY2(answer.seenFrom() == request.seenFrom,
                 qPrintable(QString::fromLatin1(request.what) + ": seen from " + answer.seenFrom()));
    }

    QVERIFY(running->stop());
    QCOMPARE(running->status(), QStringLiteral("disconnected"));
    verifyBackToStart(*running);
}

void TestTunnelTraffic::serversAcceptExactlyTheirAccounts_data()
{
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("served");
    QTest::newRow("vless, an account that signed up after the servers started") << TunnelBackend::vlessServer << "newcomer" << true;
    QTest::newRow("hysteria2, the same") << TunnelBackend::hysteria2Server << "newcomer" << true;
    QTest::newRow("vless, a uuid no account has") << TunnelBackend::vlessServer << "forged" << false;
    QTest::newRow("hysteria2, the same") << TunnelBackend::hysteria2Server << "forged" << false;
    // Verification stays on: a server whose certificate is not the one named is not trusted.
    QTest::newRow("vless, another certificate named") << TunnelBackend::vlessServer << "other certificate" << false;
    QTest::newRow("hysteria2, the same") << TunnelBackend::hysteria2Server << "other certificate" << false;
}

void TestTunnelTraffic::serversAcceptExactlyTheirAccounts()
{
    QFETCH(QString, serverId);
    QFETCH(QString, account);
    QFETCH(bool, served);
    QByteArray answer = configAnswer(account == "newcomer" ? m_newcomerToken : m_paidToken, serverId, false);
    if (account == "forged") {
        const QString uuid = QJsonDocument::fromJson(answer)["data"]["config"]["outbounds"][0]
                                 [serverId == TunnelBackend::vlessServer ? "uuid" : "password"].toString();
        QVERIFY(!uuid.isEmpty());
        answer.replace(uuid.toLatin1(), QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
    } else if (account == "other certificate") {
        QJsonObject root = QJsonDocument::fromJson(answer).object();
        QJsonObject data = root["data"].toObject();
        QJsonObject config = data["config"].toObject();
        QJsonArray outbounds = config["outbounds"].toArray();
        QJsonObject proxy = outbounds[0].toObject();
        QJsonObject tls = proxy["tls"].toObject();
        tls["certificate"] = otherCertificate(serverId + ".test");
        QVERIFY(tls["certificate"].toString().startsWith("-----BEGIN CERTIFICATE-----"));
        proxy["tls"] = tls;
        outbounds[0] = proxy;
        config["outbounds"] = outbounds;
        data["config"] = config;
        root["data"] = data;
        answer = QJsonDocument(root).toJson(QJsonDocument::Compact);
    }
    const auto running = tunnel();
    QVERIFY2(running->start(ClientStartOptions::fromConfigAnswer(answer)), running->log().constData());
    const HttpAnswer through = get(TunnelNetwork::internetAddress);
    QVERIFY2(through.ok() == served, qPrintable(describe(through)));
    if (served)
        QCOMPARE(through.seenFrom(), TunnelNetwork::serverUplinkAddress);
    QVERIFY(running->stop());
}

void TestTunnelTraffic::killedExtensionLeavesNoTrace_data()
{
    QTest::addColumn<bool>("killSwitch");
    QTest::newRow("kill switch off") << false;
    QTest::newRow("kill switch on") << true;
}

void TestTunnelTraffic::killedExtensionLeavesNoTrace()
{
    QFETCH(bool, killSwitch);
    const auto running = tunnel();
    QVERIFY(running->start(ClientStartOptions::fromConfigAnswer(configAnswer(m_paidToken, TunnelBackend::vlessServer, killSwitch))));
    QVERIFY(get(TunnelNetwork::internetAddress).ok());
    QVERIFY2(running->kill(), "the engine outlived its extension");
    verifyBackToStart(*running);
}

QTEST_GUILESS_MAIN(TestTunnelTraffic)
#include "test_tunnel_traffic.moc"
