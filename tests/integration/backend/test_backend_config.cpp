// Servers, generated tunnel configurations and served files of the real stand-in backend.

#include "backend_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmoran::tests;

namespace {

// Returns the first entry whose key holds the given string, or an empty object; callers treat an
// empty object as "not found". It is also used with the key "type".
QJsonObject findByTag(const QJsonArray &list, const QString &key, const QString &value)
{
    for (const QJsonValue &entry : list) {
        if (entry.toObject().value(key).toString() == value)
            return entry.toObject();
    }
    return {};
}

// A value that is not an array gives an empty list, and entries that are not strings become empty
// strings.
QStringList texts(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &entry : value.toArray())
        list.append(entry.toString());
    return list;
}

// A listening TCP socket at ip:port, or -1.
int listenAt(const char *ip, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    inet_pton(AF_INET, ip, &address.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Binding fails when the address is in use or cannot be assigned. The socket is then closed
    // and -1 returned, and serversAnswerProbes skips the check that depends on it.
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

bool connects(const QString &ip, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // This is a blocking connect; it is true only when something accepts at ip:port, and the
    // socket is closed at once either way.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

} // namespace

class TestBackendConfig final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        // One account signs in for the whole class. Its token and vlessUuid are what config()
        // expects in every generated configuration.
        const Answer signedIn = m_backend.signInWithCode(QStringLiteral("config@example.org"), QStringLiteral("cfg"));
        m_token = signedIn.dataObject().value(QStringLiteral("token")).toString();
        m_vlessUuid = signedIn.dataObject().value(QStringLiteral("user")).toObject()
                          .value(QStringLiteral("vlessUuid")).toString();
        QVERIFY(!m_token.isEmpty());
        // Servers are indexed by id so each row can look up the expected server; the test seed has
        // exactly four.
        for (const QJsonValue &entry : m_backend.get("/api/servers").data().toArray())
            m_servers.insert(entry.toObject().value(QStringLiteral("id")).toString(), entry.toObject());
        QCOMPARE(m_servers.size(), 4);
    }

    void config_data()
    {
        // Each row gives the query, the server the reply must describe, the expected strict_route
        // value, the excluded domain suffixes and the excluded packages.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("serverId");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QStringList>("packages");
        const QStringList none;
        QTest::newRow("no query: the backend's choice outside RU") << "" << "nl-1" << false << none << none;
        QTest::newRow("server asked for") << "serverId=de-1" << "de-1" << false << none << none;
        QTest::newRow("RU server asked for") << "serverId=ru-1" << "ru-1" << false << none << none;
        QTest::newRow("hysteria2 server") << "serverId=fi-h2" << "fi-h2" << false << none << none;
        // Only the literal text "true" turns strict routing on; the next row shows that "1" leaves
        // it off.
        QTest::newRow("kill switch on") << "killSwitch=true" << "nl-1" << true << none << none;
        QTest::newRow("kill switch, other text") << "killSwitch=1" << "nl-1" << false << none << none;
        QTest::newRow("excluded domains") << "excluded=sberbank.ru,gosuslugi.ru" << "nl-1" << false
                                          << QStringList{"sberbank.ru", "gosuslugi.ru"} << none;
        // "%20b.ru" decodes to " b.ru" and is trimmed, the empty entry is dropped and the repeated
        // a.ru is dropped, leaving a.ru, b.ru in their first order.
        QTest::newRow("excluded with blanks and repeats") << "excluded=a.ru,%20b.ru,,a.ru" << "nl-1" << false
                                                          << QStringList{"a.ru", "b.ru"} << none;
        QTest::newRow("packages") << "packages=ru.sberbankmobile,com.vkontakte.android" << "nl-1" << false
                                  << none << QStringList{"ru.sberbankmobile", "com.vkontakte.android"};
        QTest::newRow("everything") << "serverId=fi-h2&excluded=vk.com&packages=ru.ozon.app&killSwitch=true"
                                    << "fi-h2" << true << QStringList{"vk.com"} << QStringList{"ru.ozon.app"};
    }

    void config()
    {
        QFETCH(QString, query);
        QFETCH(QString, serverId);
        QFETCH(bool, strict);
        QFETCH(QStringList, excluded);
        QFETCH(QStringList, packages);
        // The "?" and query are appended only when the row has a query.
        const Answer answer = m_backend.get(
            "/api/config" + (query.isEmpty() ? std::string() : "?" + query.toStdString()), m_token);
        QCOMPARE(answer.status, 200);
        const QJsonObject server = m_servers.value(serverId);
        const QJsonObject info = answer.dataObject().value(QStringLiteral("serverInfo")).toObject();
        // Each of these fields in serverInfo must equal the same field of the expected server's
        // entry from /api/servers.
        for (const char *key : {"id", "name", "country", "countryCode", "city", "ip", "port"})
            QCOMPARE(info.value(QLatin1String(key)), server.value(QLatin1String(key)));

        const QJsonObject config = answer.dataObject().value(QStringLiteral("config")).toObject();
        QVERIFY(config.value(QStringLiteral("log")).toObject().value(QStringLiteral("output")).isString());
        // The first inbound must be the tun inbound.
        const QJsonObject tun = config.value(QStringLiteral("inbounds")).toArray().first().toObject();
        QCOMPARE(tun.value(QStringLiteral("type")).toString(), QStringLiteral("tun"));
        QCOMPARE(tun.value(QStringLiteral("strict_route")).toBool(), strict);
        // exclude_package must be an array even without packages, in which case it is empty.
        QVERIFY(tun.value(QStringLiteral("exclude_package")).isArray());
        QCOMPARE(texts(tun.value(QStringLiteral("exclude_package"))), packages);

        const QJsonArray outbounds = config.value(QStringLiteral("outbounds")).toArray();
        const QString protocol = server.value(QStringLiteral("protocol")).toString();
        // The proxy outbound is found by its type, which equals the server's protocol: vless or
        // hysteria2.
        const QJsonObject proxy = findByTag(outbounds, QStringLiteral("type"), protocol);
        QCOMPARE(proxy.value(QStringLiteral("server")), server.value(QStringLiteral("ip")));
        QCOMPARE(proxy.value(QStringLiteral("server_port")), server.value(QStringLiteral("port")));
        // A vless outbound carries the account's vlessUuid as uuid, and a hysteria2 outbound
        // carries it as password.
        QCOMPARE(proxy.value(protocol == QLatin1String("vless") ? QStringLiteral("uuid") : QStringLiteral("password"))
                     .toString(),
                 m_vlessUuid);
        // Without servers of its own the backend names no certificate: the real ones carry a
        // publicly trusted one.
        QVERIFY(!proxy.value(QStringLiteral("tls")).toObject().contains(QStringLiteral("certificate")));
        const QJsonObject direct = findByTag(outbounds, QStringLiteral("type"), QStringLiteral("direct"));
        QVERIFY(!direct.isEmpty());
        // The tag of the direct outbound identifies which route rules send traffic around the
        // tunnel.
        const QString directTag = direct.value(QStringLiteral("tag")).toString();

        const QJsonObject route = config.value(QStringLiteral("route")).toObject();
        // Traffic that matches no rule goes through the proxy.
        QCOMPARE(route.value(QStringLiteral("final")).toString(), proxy.value(QStringLiteral("tag")).toString());
        bool geoDirect = false;
        QStringList domainsDirect;
        // Across all rules that point to the direct outbound, at least one must use the geoip-ru
        // rule set. Their domain_suffix lists, joined in order, must equal the excluded list
        // exactly, so a row with no exclusions allows no domain rules to direct.
        for (const QJsonValue &entry : route.value(QStringLiteral("rules")).toArray()) {
            const QJsonObject rule = entry.toObject();
            if (rule.value(QStringLiteral("outbound")).toString() != directTag)
                continue;
            geoDirect = geoDirect || texts(rule.value(QStringLiteral("rule_set"))).contains(QStringLiteral("geoip-ru"));
            domainsDirect += texts(rule.value(QStringLiteral("domain_suffix")));
        }
        QVERIFY(geoDirect);
        QCOMPARE(domainsDirect, excluded);
        // The geoip-ru rule set must also be declared under route.rule_set.
        QVERIFY(!findByTag(route.value(QStringLiteral("rule_set")).toArray(), QStringLiteral("tag"),
                           QStringLiteral("geoip-ru")).isEmpty());
    }

    void configRefusals_data()
    {
        // account is "" for no token, "active" for the shared token, and otherwise a seeded
        // address that signs in with a password.
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no session") << "" << "" << 401 << QStringLiteral("Требуется авторизация");
        QTest::newRow("unknown server") << "active" << "serverId=xx-9" << 404 << QStringLiteral("Сервер не найден");
        QTest::newRow("subscription ended") << "expired@example.org" << "" << 403 << QStringLiteral("SUBSCRIPTION_EXPIRED");
        // An expired subscription and no subscription at all get the same error code.
        QTest::newRow("no subscription") << "nosub@example.org" << "" << 403 << QStringLiteral("SUBSCRIPTION_EXPIRED");
    }

    void configRefusals()
    {
        QFETCH(QString, account);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, error);
        QString token;
        if (account == QLatin1String("active")) {
            token = m_token;
        } else if (!account.isEmpty()) {
            token = m_backend.post("/api/auth/login",
                                   {{QStringLiteral("email"), account},
                                    {QStringLiteral("password"), QStringLiteral("correct-horse")},
                                    {QStringLiteral("device"), device(QStringLiteral("cfg-refused"))}})
                        .dataObject().value(QStringLiteral("token")).toString();
            QVERIFY(!token.isEmpty());
        }
        const Answer answer =
            m_backend.get("/api/config" + (query.isEmpty() ? std::string() : "?" + query.toStdString()), token);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
    }

    void defaultSeedServers()
    {
        BackendProcess defaults;
        // An empty seed starts the backend on its built-in data instead of the test seed.
        QVERIFY(defaults.start({}, QString()));
        const QJsonArray servers = defaults.get("/api/servers").data().toArray();
        // The built-in list must have at least 30 servers with unique ids, at least 10 countries
        // including RU, loopback addresses in 127.0.0.x and only the two protocols.
        QVERIFY(servers.size() >= 30);
        QSet<QString> ids, countries, protocols;
        for (const QJsonValue &entry : servers) {
            const QJsonObject server = entry.toObject();
            ids.insert(server.value(QStringLiteral("id")).toString());
            countries.insert(server.value(QStringLiteral("countryCode")).toString());
            protocols.insert(server.value(QStringLiteral("protocol")).toString());
            QVERIFY(server.value(QStringLiteral("ip")).toString().startsWith(QStringLiteral("127.0.0.")));
            QVERIFY(server.value(QStringLiteral("port")).isDouble());
            for (const char *key : {"name", "country", "city"})
                QVERIFY(!server.value(QLatin1String(key)).toString().isEmpty());
        }
        QCOMPARE(ids.size(), servers.size());
        QVERIFY(countries.size() >= 10);
        QVERIFY(countries.contains(QStringLiteral("RU")));
        QCOMPARE(protocols, (QSet<QString>{QStringLiteral("vless"), QStringLiteral("hysteria2")}));

        // The promo code of the default seed moves a trial account to the paid plan.
        const QString token = defaults.tokenFor(QStringLiteral("demo@example.org"), QStringLiteral("demo"));
        const Answer promo = defaults.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, token);
        QCOMPARE(promo.dataObject().value(QStringLiteral("subscription")).toObject()
                     .value(QStringLiteral("planName")).toString(),
                 QStringLiteral("Premium"));
    }

    void serversAnswerProbes()
    {
        // Occupy one server's address first: the backend must move that server to a free port.
        const int taken = listenAt("127.0.0.2", 29443);
        BackendProcess listening;
        // --listen-servers is expected to make the backend accept connections on every server's
        // address.
        QVERIFY(listening.start({QStringLiteral("--listen-servers")}));
        const QJsonArray servers = listening.get("/api/servers").data().toArray();
        int probed = 0;
        // Hysteria2 servers too: they answer TCP on their port, where the health probe knocks.
        for (const QJsonValue &entry : servers) {
            const QJsonObject server = entry.toObject();
            const QString ip = server.value(QStringLiteral("ip")).toString();
            const int port = server.value(QStringLiteral("port")).toInt();
            // With its seeded port occupied, de-1 must be given a different port.
            if (taken >= 0 && server.value(QStringLiteral("id")).toString() == QLatin1String("de-1"))
                QVERIFY(port != 29443);
            // On failure the message names the address that did not accept.
            QVERIFY2(connects(ip, port), qPrintable(ip + QLatin1Char(':') + QString::number(port)));
            ++probed;
        }
        // The test seed has four servers, and each of them must accept a connection.
        QCOMPARE(probed, 4);
        // The blocking socket is closed only after all probes.
        if (taken >= 0)
            close(taken);

        // The configuration names the certificate the servers present (traffic through them is
        // the tunnel tests' part).
        const QString token = listening.tokenFor(QStringLiteral("probes@example.org"), QStringLiteral("probes"));
        // The first outbound is the proxy for de-1. With listening servers, its tls object carries
        // a PEM certificate, unlike in config(), where none is named.
        const QJsonObject tls = listening.get("/api/config?serverId=de-1", token).dataObject()
                                    .value(QStringLiteral("config")).toObject()
                                    .value(QStringLiteral("outbounds")).toArray().first().toObject()
                                    .value(QStringLiteral("tls")).toObject();
        QVERIFY(tls.value(QStringLiteral("certificate")).toString().startsWith(
            QStringLiteral("-----BEGIN CERTIFICATE-----\n")));
        QCOMPARE(tls.value(QStringLiteral("server_name")).toString(), QStringLiteral("de-1.test"));
    }

    void servesFiles()
    {
        // The explicit length of 16 keeps the bytes after the embedded zero; without it the
        // constructor would stop at that zero.
        QByteArray content("SRS\0\x01\x02 rule set", 16);
        const QString path = m_files.filePath(QStringLiteral("geoip-ru.srs"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        BackendProcess serving;
        // Two mappings are given: one to the written file and one to a path where no file exists.
        QVERIFY(serving.start({QStringLiteral("--serve-file"), QStringLiteral("/rules/geoip-ru.srs=") + path,
                               QStringLiteral("--serve-file"),
                               QStringLiteral("/rules/missing.srs=") + m_files.filePath(QStringLiteral("none"))}));
        const Answer served = serving.get("/rules/geoip-ru.srs");
        QCOMPARE(served.status, 200);
        // The body is not JSON, so the exact bytes are compared through raw.
        QCOMPARE(QByteArray::fromStdString(served.raw), content);
        // A mapped path whose file is missing gets 404.
        QCOMPARE(serving.get("/rules/missing.srs").status, 404);
        // The path is matched literally, so replacing the dot with another character gives 404.
        QCOMPARE(serving.get("/rules/geoip-ruXsrs").status, 404);
    }

private:
    BackendProcess m_backend;
    // The directory for the files that servesFiles writes and has the backend serve.
    QTemporaryDir m_files;
    QString m_token;
    QString m_vlessUuid;
    // The servers from the test seed, keyed by id, filled once in initTestCase.
    QHash<QString, QJsonObject> m_servers;
};

QTEST_GUILESS_MAIN(TestBackendConfig)
#include "test_backend_config.moc"
