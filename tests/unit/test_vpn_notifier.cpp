/*
 * Drives VpnNotifier through a ConnectionRig against a scripted local HTTP backend and a fake VPN
 * host. It checks connecting, disconnecting, falling back to a cached configuration, choosing a
 * server, and reacting to host events. Each test builds a fresh rig pointed at one ScriptServer
 * that listens for the whole case; init resets its default reply to configAnswer and cleanup drops
 * the recorded requests. Coroutines are driven to completion with run, and results are read from
 * the notifier's state, the fake host's recorded calls, the backend's /api/config queries, storage
 * and preferences.
 */
#include "await_task.h"
#include "connection_rig.h"
#include "script_server.h"

#include "core/services/servers_provider.h"
#include "core/storage/preferences.h"
#include "core/utils/json_decoder.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// Default backend reply. The config carries a log output, a tun inbound with exclude_package and
// mtu, and a plain string inbound, so the tests can see which parts the platform patch removes.
// The serverInfo includes a port of 8443.
const QByteArray configAnswer = R"({"data":{
    "config":{"log":{"level":"warn","output":"box.log"},
              "inbounds":[{"type":"tun","exclude_package":["a.b"],"mtu":9000},"raw"],
              "outbounds":[{"type":"direct","tag":"direct"}]},
    "serverInfo":{"id":"nl-1","name":"Amsterdam #1","country":"Нидерланды","countryCode":"NL",
                  "city":"Амстердам","ip":"127.9.9.9","port":8443}}})";

const QString cachedAnswer = QStringLiteral(
    R"({"config":{"log":{"level":"info"},"cached":true},"serverInfo":{"id":"fi-1","name":"Helsinki",)"
    R"("country":"Финляндия","countryCode":"FI","city":"Хельсинки","ip":"127.8.8.8","port":443}})");

// The error text expected when the backend is too slow and nothing is cached: the notifier's own
// message with an "Exception: " prefix.
const QString noCacheError = QStringLiteral("Exception: ") + VpnNotifier::noCacheMessage;

// Parses the JSON text the host received as "config" into a map for comparison.
QVariantMap decode(const QVariant &json) {
    return JsonDecoder::decode(json.toString().toUtf8()).value().toMap();
}

// Returns the query of the first /api/config request. When there was none, it returns a query
// holding only "none=1", so hasQueryItem("serverId") is false and queryItemValue gives an empty
// string.
QUrlQuery configQuery(const ScriptServer &server) {
    for (const auto &request : server.requests()) {
        if (request.path == "/api/config") {
            return QUrlQuery(QString::fromUtf8(request.query));
        }
    }
    return QUrlQuery(QStringLiteral("none=1"));
}

// Counts config fetches, so a test can prove that a second press caused no extra request.
int configRequests(const ScriptServer &server) {
    int count = 0;
    for (const auto &request : server.requests()) {
        count += request.path == "/api/config" ? 1 : 0;
    }
    return count;
}

// Blocks until the coroutine finishes, so assertions after it see the final state of the attempt.
void run(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// Brings the rig to "connected" on `server` through a real attempt.
void bringUp(ConnectionRig &rig, const Server &server) {
    // The fake host reports the tunnel up after start, which lets the state reach Connected. Both
    // the flag and the recorded calls are then reset, so the test only sees what happens after
    // bring-up.
    rig.host.connectAfterStart = true;
    run(rig.vpn.connect(server));
    QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
    rig.host.connectAfterStart = false;
    rig.host.clear();
}

} // namespace

class TestVpnNotifier final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The server listens once for the whole case. init restores the default reply that single
    // tests or data rows may replace, and cleanup clears requests so rows do not see each other's
    // traffic.
    void initTestCase() { QVERIFY(m_backend.listen()); }
    void init() { m_backend.setDefaultReply(ScriptServer::json(200, configAnswer)); }
    void cleanup() { m_backend.clear(); }

    // No server list and nothing pinned: the backend picks the server, its "serverInfo"
    // becomes the connected server, and the host gets the patched document.
    void connectLetsBackendChoose() {
        ConnectionRig rig(m_backend.baseUrl());
        QSignalSpy changes(&rig.vpn, &VpnNotifier::stateChanged);
        qsizetype cachedAtStart = -1;
        // Records how many entries the secure storage holds at the moment "start" is called, which
        // shows whether the answer was cached before the tunnel started.
        QObject::connect(&rig.host, &FakeVpnHost::called, &rig.host, [&](const QString &method) {
            if (method == QStringLiteral("start")) {
                cachedAtStart = rig.secure->size();
            }
        });
        // Passing std::nullopt means no server is given, so the choice is left to the backend.
        run(rig.vpn.connect(std::nullopt));

        QVERIFY(!configQuery(m_backend).hasQueryItem("serverId"));
        QCOMPARE(cachedAtStart, qsizetype(1)); // the answer is cached before the tunnel starts
        QCOMPARE(rig.vpn.state().status(), VpnStatus::Connecting);
        QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("nl-1"));
        QCOMPARE(rig.vpn.state().connectedServer()->city(), QStringLiteral("Амстердам"));
        QCOMPARE(*rig.vpn.state().connectedServer()->ip(), QStringLiteral("127.9.9.9"));
        // serverInfo holds port 8443, yet the connected server has no port, while id, city and ip
        // are taken over.
        QVERIFY(!rig.vpn.state().connectedServer()->port()); // the answer's port is not taken
        QVERIFY(!rig.vpn.state().error());

        QCOMPARE(rig.host.tunnelCalls(), QStringList{"start"});
        const QVariantMap start = rig.host.callsOf("start").first().arguments.toMap();
        // The start arguments have exactly these three keys, compared in the sorted order that
        // QVariantMap keeps.
        QCOMPARE(start.keys(), (QStringList{"config", "excludedPackages", "serverIp"}));
        QCOMPARE(start.value("serverIp").toString(), QStringLiteral("127.9.9.9"));
        // An empty list, not a null or a text that would also read as an empty list.
        QCOMPARE(start.value("excludedPackages").typeId(), int(QMetaType::QVariantList));
        QVERIFY(start.value("excludedPackages").toList().isEmpty());
        const QVariantMap config = decode(start.value("config"));
        // The patch drops "output" from the log object and keeps "level".
        QCOMPARE(config.value("log").toMap(), (QVariantMap{{"level", "warn"}}));
        const QVariantList inbounds = config.value("inbounds").toList();
        QCOMPARE(inbounds.size(), 2);
        // exclude_package is gone from the tun inbound while mtu and type stay, and the string
        // inbound "raw" passes through untouched.
        QCOMPARE(inbounds.at(0).toMap().keys(), (QStringList{"mtu", "type"}));
        QCOMPARE(inbounds.at(1).toString(), QStringLiteral("raw"));
        QCOMPARE(config.value("outbounds").toList().first().toMap().value("tag").toString(),
                 QStringLiteral("direct"));

        // The whole answer is cached; the chosen server is remembered.
        const auto cached = awaitTask(rig.storage.getVpnConfigCache());
        const QVariantMap cache = JsonDecoder::decode(cached.value()->toUtf8()).value().toMap();
        // The cache keeps the unpatched answer, including the port 8443 that the state dropped.
        QCOMPARE(cache.value("serverInfo").toMap().value("port").toLongLong(), 8443);
        QCOMPARE(Preferences(rig.preferences).lastConnectedServer()->value("id").toString(),
                 QStringLiteral("nl-1"));
        QCOMPARE(rig.vpn.loadLastServer()->id(), QStringLiteral("nl-1"));

        // The host reports the tunnel up: connected, with its time, and supervised.
        rig.host.send("vpn_connected");
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        QVERIFY(rig.vpn.state().connectedAt());
        QVERIFY(rig.vpn.supervisor().healthRunning() && rig.vpn.supervisor().rotationRunning());
        // The heartbeat starts later than health checks and rotation, so it is polled rather than
        // read at once.
        QTRY_VERIFY(rig.vpn.supervisor().heartbeatRunning());
        QVERIFY(!rig.vpn.connectInProgress());
    }

    void offlineEndsWithNoNetwork() {
        // unresolvableHost makes the connectivity check fail. The attempt must end with NO_NETWORK
        // before any backend request or tunnel call, and without a crash log.
        ConnectionRig rig(m_backend.baseUrl(), ConnectionRig::shortTimings(), unresolvableHost);
        run(rig.vpn.toggle());
        QCOMPARE(rig.vpn.state().status(), VpnStatus::Disconnected);
        QCOMPARE(rig.vpn.state().error(), std::optional<QString>("NO_NETWORK"));
        QVERIFY(!rig.vpn.popCrashLog());
        QVERIFY(m_backend.requests().isEmpty());
        QVERIFY(rig.host.tunnelCalls().isEmpty());
    }

    // A backend slower than the limit is no error while a cached configuration exists.
    void slowBackend_data() {
        QTest::addColumn<bool>("cached");
        QTest::newRow("with cache") << true;
        QTest::newRow("without cache") << false;
    }

    void slowBackend() {
        QFETCH(bool, cached);
        // The reply is delayed 1500 ms. The attempt must return within 1400 ms, before the answer
        // could arrive, so it cannot have waited for it.
        m_backend.setDefaultReply({200, configAnswer, ScriptServer::Behaviour::Answer, 1500});
        ConnectionRig rig(m_backend.baseUrl());
        if (cached) {
            QVERIFY(awaitTask(rig.storage.saveVpnConfigCache(cachedAnswer)).ok());
        }
        QElapsedTimer clock;
        clock.start();
        run(rig.vpn.connect(std::nullopt));
        QVERIFY(clock.elapsed() < 1400);
        if (cached) {
            QVERIFY(!rig.vpn.state().error());
            // With a cache, the cached server fi-1 and its config and ip are started, and no error
            // or crash log results.
            QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("fi-1"));
            const QVariantMap start = rig.host.callsOf("start").first().arguments.toMap();
            QCOMPARE(decode(start.value("config")).value("cached").toBool(), true);
            QCOMPARE(start.value("serverIp").toString(), QStringLiteral("127.8.8.8"));
            QVERIFY(!rig.vpn.popCrashLog());
        } else {
            QCOMPARE(rig.vpn.state().status(), VpnStatus::Disconnected);
            QCOMPARE(rig.vpn.state().error(), std::optional<QString>(noCacheError));
            const QString log = rig.vpn.popCrashLog().value_or(QString());
            // The crash log starts with a bracketed timestamp that has millisecond precision and
            // ends with the error text.
            QVERIFY2(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )")
                         .match(log).hasMatch(), qPrintable(log));
            QVERIFY(log.endsWith("] " + noCacheError));
            QVERIFY(!rig.vpn.popCrashLog()); // read once
            QCOMPARE(rig.host.count("start"), 0);
            // Nothing to start, so no rule set to check or download.
            QCOMPARE(rig.host.count("getContainerPath"), 0);
        }
    }

    // An error, or an answer that holds no configuration document, starts the cached one and
    // leaves the cache as it was for the next attempt.
    void failedAnswerFallsBackToCache_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Rows: an error status, a config that is a string instead of an object, and an answer
        // without any config.
        QTest::newRow("error status") << 500 << QByteArray(R"({"error":"boom"})");
        QTest::newRow("config of the wrong kind")
            << 200 << QByteArray(R"({"data":{"config":"unexpected","serverInfo":{"id":"x-1"}}})");
        QTest::newRow("no config") << 200 << QByteArray(R"({"data":{"serverInfo":{"id":"x-1"}}})");
    }

    void failedAnswerFallsBackToCache() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_backend.setDefaultReply(ScriptServer::json(status, body));
        ConnectionRig rig(m_backend.baseUrl());
        // The cache is filled before connecting, so the fallback has something to start.
        QVERIFY(awaitTask(rig.storage.saveVpnConfigCache(cachedAnswer)).ok());
        run(rig.vpn.connect(std::nullopt));
        QVERIFY(!rig.vpn.state().error());
        QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("fi-1"));
        QCOMPARE(rig.host.count("start"), 1);
        const QVariantMap start = rig.host.callsOf("start").first().arguments.toMap();
        QCOMPARE(decode(start.value("config")).value("cached").toBool(), true);
        const auto kept = awaitTask(rig.storage.getVpnConfigCache());
        QVERIFY(kept.ok());
        // The cache still holds exactly the text saved before the attempt, so a bad answer never
        // overwrites it.
        QCOMPARE(kept.value().value_or(QString()), cachedAnswer);
    }

    void doublePressMakesOneAttempt() {
        ConnectionRig rig(m_backend.baseUrl());
        // Toggling from disconnected begins a connect and sets Connecting before the task is
        // awaited. The second toggle therefore sees Connecting, and the backend gets one config
        // request and the host one start.
        auto first = rig.vpn.toggle();
        QCOMPARE(rig.vpn.state().status(), VpnStatus::Connecting);
        auto second = rig.vpn.toggle(); // "connecting": does nothing
        run(std::move(first));
        run(std::move(second));
        QCOMPARE(configRequests(m_backend), 1);
        QCOMPARE(rig.host.count("start"), 1);
    }

    void connectWhileConnectingIsDropped() {
        ConnectionRig rig(m_backend.baseUrl());
        auto first = rig.vpn.connect(std::nullopt);
        QVERIFY(rig.vpn.connectInProgress());
        // The spy is attached after the first call, so it counts only what the second call causes.
        QSignalSpy changes(&rig.vpn, &VpnNotifier::stateChanged);
        auto second = rig.vpn.connect(server("de-1", "DE", "127.1.1.1"));
        QCOMPARE(changes.size(), 0); // dropped without a state change
        run(std::move(second));
        run(std::move(first));
        QCOMPARE(configRequests(m_backend), 1);
        // The one recorded request is the first call's, which had no server; the second call's
        // "de-1" never reached the backend.
        QVERIFY(!configQuery(m_backend).hasQueryItem("serverId"));
    }

    void hostRefusesStart_data() {
        QTest::addColumn<bool>("notImplemented");
        QTest::addColumn<QString>("error");
        // In the first row the expected text is built from the code and message set in startError.
        // In the second row startError is also set, but the not-implemented text is the one that
        // must remain.
        QTest::newRow("error reply after vpn_error")
            << false << QStringLiteral("Ошибка платформы: SAVE_ERROR — disk full");
        QTest::newRow("not implemented")
            << true << QStringLiteral("MissingPluginException(No implementation found for method "
                                      "start on channel com.velmoran/vpn)");
    }

    void hostRefusesStart() {
        QFETCH(bool, notImplemented);
        QFETCH(QString, error);
        ConnectionRig rig(m_backend.baseUrl());
        rig.host.startNotImplemented = notImplemented;
        rig.host.startError = std::pair<QString, QString>("SAVE_ERROR", "disk full");
        run(rig.vpn.connect(std::nullopt));
        // The reply comes after the event; its text is the one that stays.
        QCOMPARE(rig.vpn.state().status(), VpnStatus::Disconnected);
        QCOMPARE(rig.vpn.state().error(), std::optional<QString>(error));
        // A refused start writes a crash log that ends with the same error text.
        QVERIFY(rig.vpn.popCrashLog()->endsWith("] " + error));
        QVERIFY(!rig.vpn.connectInProgress());
    }

    void hostEvents_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("crashLog");
        QTest::addColumn<bool>("serverKept");
        // Columns: the event and its argument, then the expected status as the integer value of
        // VpnStatus, the error text, whether a crash log exists, and whether the server is kept.
        // vpn_error without text falls back to a fixed message.
        QTest::newRow("vpn_error without text") << "vpn_error" << QVariant() << 0
                                                << "VPN start failed" << true << true;
        QTest::newRow("vpn_error with text")
            << "vpn_error" << QVariant("VPN configuration invalid or not approved") << 0
            << "VPN configuration invalid or not approved" << true << true;
        // Permission denied sets an error but writes no crash log. A disconnect clears both the
        // error and the server.
        QTest::newRow("permission denied") << "vpn_permission_denied" << QVariant() << 0
                                           << "VPN permission denied" << false << true;
        QTest::newRow("disconnected") << "vpn_disconnected" << QVariant() << 0 << "" << false
                                      << false;
        QTest::newRow("unknown event") << "vpn_whatever" << QVariant() << 2 << "" << false << true;
    }

    void hostEvents() {
        QFETCH(QString, event);
        QFETCH(QVariant, argument);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, crashLog);
        QFETCH(bool, serverKept);
        ConnectionRig rig(m_backend.baseUrl());
        bringUp(rig, server("de-1", "DE", "127.1.1.1"));
        QSignalSpy changes(&rig.vpn, &VpnNotifier::stateChanged);
        rig.host.send(event, argument);
        // The unknown event is expected to raise no stateChanged, so a fixed 50 ms wait stands in
        // for waiting on the signal.
        if (event == "vpn_whatever") {
            QTest::qWait(50);
        } else {
            QTRY_COMPARE(changes.size(), 1);
        }
        QCOMPARE(int(rig.vpn.state().status()), status);
        QCOMPARE(rig.vpn.state().error().value_or(QString()), error);
        QCOMPARE(rig.vpn.state().hasServer(), serverKept);
        QCOMPARE(rig.vpn.popCrashLog().has_value(), crashLog);
        // An error leaves the supervision running; a disconnect stops it.
        QCOMPARE(rig.vpn.supervisor().healthRunning(), event != "vpn_disconnected");
    }

    void clearSwitchNoticeAlsoClearsError() {
        // With an unresolvable host the connect fails with an error, while the switch notice
        // passed in is also set. clearSwitchNotice must clear both.
        ConnectionRig rig(m_backend.baseUrl(), ConnectionRig::shortTimings(), unresolvableHost);
        run(rig.vpn.connect(server("de-1", "DE", "127.1.1.1"), QStringLiteral("moved")));
        QVERIFY(rig.vpn.state().error());
        rig.vpn.clearSwitchNotice();
        QVERIFY(!rig.vpn.state().error() && !rig.vpn.state().switchNotice());
    }

    void switchNoticeTravelsWithTheAttempt() {
        ConnectionRig rig(m_backend.baseUrl());
        // The notice passed with connect stays in the state, and the given server's id is sent as
        // serverId.
        run(rig.vpn.connect(server("de-1", "DE", "127.1.1.1"), QStringLiteral("moved")));
        QCOMPARE(rig.vpn.state().switchNotice(), std::optional<QString>("moved"));
        QCOMPARE(configQuery(m_backend).queryItemValue("serverId"), QStringLiteral("de-1"));
        // The caller's server wins over the answer's.
        QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("de-1"));
    }

    // Automatic choice: fastest measured server outside "RU", then the first candidate, then
    // the first server of the list.
    void automaticChoice_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("protocols");
        QTest::addColumn<QVariantList>("latencies"); // null: probe fails
        QTest::addColumn<QString>("chosen");
        const QStringList vless{"vless", "vless", "vless"};
        // s0 is RU and excluded despite its 1 ms; of the rest, s2 at 20 ms beats s1 at 40 ms.
        QTest::newRow("fastest outside RU") << QStringList{"RU", "DE", "NL"} << vless
                                            << QVariantList{1, 40, 20} << "s2";
        // s1 and s2 both measure 20 ms, and the earlier s1 wins.
        QTest::newRow("equal latencies: earlier") << QStringList{"DE", "NL", "FI"} << vless
                                                  << QVariantList{30, 20, 20} << "s1";
        // With hysteria2 everywhere the latencies do not decide, and s1, the first server outside
        // RU, is taken.
        QTest::newRow("all Hysteria2: first candidate")
            << QStringList{"RU", "DE", "NL"}
            << QStringList{"hysteria2", "hysteria2", "hysteria2"} << QVariantList{1, 2, 3} << "s1";
        // Lower-case "ru" is excluded too, otherwise s1 at 1 ms would win. With no candidate left,
        // the first server s0 is used.
        QTest::newRow("all RU: first server") << QStringList{"RU", "ru", "RU"} << vless
                                              << QVariantList{9, 1, 5} << "s0";
        // No probe answers, so the first candidate s1 is used.
        QTest::newRow("nothing answers: first candidate")
            << QStringList{"RU", "DE", "NL"} << vless << QVariantList{QVariant(), QVariant(), QVariant()}
            << "s1";
    }

    void automaticChoice() {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, protocols);
        QFETCH(QVariantList, latencies);
        QFETCH(QString, chosen);
        ConnectionRig rig(m_backend.baseUrl());
        QList<Server> servers;
        for (int i = 0; i < codes.size(); ++i) {
            // Server i gets id "s<i>" and ip 127.2.0.<i>, tying each latency row to one server. A
            // null latency gets no ping answer, so its probe fails.
            const QString ip = QStringLiteral("127.2.0.%1").arg(i);
            servers.append(server(QStringLiteral("s%1").arg(i), codes.at(i), ip, std::nullopt,
                                  protocols.at(i)));
            if (!latencies.at(i).isNull()) {
                rig.host.pingAnswers.insert(ip, latencies.at(i).toInt());
            }
        }
        rig.vpn.setServers(servers); // starts a sweep
        // Waits for the sweep to finish, so the choice below sees every measurement.
        QTRY_VERIFY(!rig.ping.measuring());
        run(rig.vpn.toggle());
        QCOMPARE(configQuery(m_backend).queryItemValue("serverId"), chosen);
        QCOMPARE(rig.vpn.state().connectedServer()->id(), chosen);
    }

    void pinnedServer_data() {
        QTest::addColumn<QVariant>("autoMode");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("lastServer"); // id of the remembered server, empty for none
        QTest::addColumn<QString>("chosen");
        // Automatic choice picks "a" at 5 ms over "b" at 50 ms. An auto mode that was never stored
        // behaves like auto mode on.
        QTest::newRow("auto mode never stored") << QVariant() << "b" << "" << "a";
        QTest::newRow("auto mode on") << QVariant(true) << "b" << "" << "a";
        QTest::newRow("pinned and listed") << QVariant(false) << "b" << "" << "b";
        // A pinned server missing from the list is still used when it is also the remembered last
        // server.
        QTest::newRow("pinned, gone, still the last server") << QVariant(false) << "gone"
                                                             << "gone" << "gone";
        // When the missing pinned server differs from the last server, the choice falls back to
        // automatic and picks "a".
        QTest::newRow("pinned, gone, last server differs") << QVariant(false) << "gone" << "b"
                                                           << "a";
        // Auto mode is off but no preferred id is stored, so automatic choice applies.
        QTest::newRow("pinned without an id") << QVariant(false) << "" << "" << "a";
    }

    void pinnedServer() {
        QFETCH(QVariant, autoMode);
        QFETCH(QString, preferred);
        QFETCH(QString, lastServer);
        QFETCH(QString, chosen);
        ConnectionRig rig(m_backend.baseUrl());
        Preferences preferences(rig.preferences);
        if (autoMode.isValid()) {
            preferences.setAutoMode(autoMode.toBool());
        }
        if (!preferred.isEmpty()) {
            preferences.setPreferredServerId(preferred);
        }
        if (!lastServer.isEmpty()) {
            preferences.setLastConnectedServer(server(lastServer, "FI", "127.4.0.9"));
        }
        rig.host.pingAnswers = {{"127.4.0.1", 5}, {"127.4.0.2", 50}};
        rig.vpn.setServers({server("a", "DE", "127.4.0.1"), server("b", "NL", "127.4.0.2")});
        QTRY_VERIFY(!rig.ping.measuring());
        run(rig.vpn.toggle());
        QCOMPARE(configQuery(m_backend).queryItemValue("serverId"), chosen);
    }

    void killSwitchAndExclusionsReachTheRequest() {
        ConnectionRig rig(m_backend.baseUrl());
        Preferences preferences(rig.preferences);
        preferences.setKillSwitch(true);
        // Enabled services are expected in the request as "ozon.ru" and "cbr.ru", followed by the
        // domain of the user's own exclusion, joined by commas.
        preferences.setEnabledServices({"ozon", "cbr"});
        preferences.setMyExclusions({R"({"name":"x","domain":"my.example","type":"domain"})"});
        run(rig.vpn.connect(std::nullopt));
        const QUrlQuery query = configQuery(m_backend);
        QCOMPARE(query.queryItemValue("killSwitch"), QStringLiteral("true"));
        // Read fully decoded, so the way the commas are encoded in the URL does not matter.
        QCOMPARE(query.queryItemValue("excluded", QUrl::FullyDecoded),
                 QStringLiteral("ozon.ru,cbr.ru,my.example"));
        QVERIFY(!query.hasQueryItem("packages"));
    }

    void disconnectStopsTheTunnel_data() {
        QTest::addColumn<bool>("stopFails");
        QTest::newRow("stopped") << false;
        QTest::newRow("stop fails") << true;
    }

    void disconnectStopsTheTunnel() {
        QFETCH(bool, stopFails);
        ConnectionRig rig(m_backend.baseUrl());
        bringUp(rig, server("de-1", "DE", "127.1.1.1"));
        // Whether the stop succeeds or fails, the state must pass through Disconnecting to
        // Disconnected and supervision must stop.
        rig.host.stopFails = stopFails;
        QList<int> seen;
        connect(&rig.vpn, &VpnNotifier::stateChanged, this,
                [&] { seen.append(int(rig.vpn.state().status())); });
        run(rig.vpn.toggle());
        QCOMPARE(rig.host.tunnelCalls(), QStringList{"stop"});
        QCOMPARE(seen, (QList<int>{VpnStatus::Disconnecting, VpnStatus::Disconnected}));
        // A failed stop keeps the server and time; an orderly one starts afresh.
        QCOMPARE(rig.vpn.state().hasServer(), stopFails);
        QCOMPARE(rig.vpn.state().connectedAt().has_value(), stopFails);
        QVERIFY(!rig.vpn.supervisor().healthRunning() && !rig.vpn.supervisor().heartbeatRunning());
    }

    // Connecting while connected stops the tunnel first; a disconnect event in the pause resets
    // the state and the attempt goes on with its own server.
    void reconnectWhileConnected() {
        ConnectionRig rig(m_backend.baseUrl());
        bringUp(rig, server("de-1", "DE", "127.1.1.1"));
        // The host sends a disconnect event right after stop, in the pause before the new start.
        // That resets the state mid-attempt, yet the attempt must still finish with nl-2.
        rig.host.disconnectAfterStop = true;
        QList<int> seen;
        connect(&rig.vpn, &VpnNotifier::stateChanged, this,
                [&] { seen.append(int(rig.vpn.state().status())); });
        run(rig.vpn.connect(server("nl-2", "NL", "127.1.1.2")));
        QCOMPARE(rig.host.tunnelCalls(), (QStringList{"stop", "start"}));
        QCOMPARE(seen.first(), int(VpnStatus::Disconnecting));
        QVERIFY(seen.contains(VpnStatus::Disconnected));
        QCOMPARE(seen.last(), int(VpnStatus::Connecting));
        QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("nl-2"));
    }

    // The list holder: a fetch that fails or does not decode becomes its error, and the
    // controller keeps the list it had.
    void serverListKeepsTheLastGoodList_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"boom"})");
        // An element with only id and name does not decode.
        QTest::newRow("bad element") << 200
                                     << QByteArray(R"({"data":[{"id":"x","name":"n"}]})");
        // A port written as 443.0 is expected to fail decoding, just like a bad element.
        QTest::newRow("fractional port")
            << 200
            << QByteArray(R"({"data":[{"id":"x","name":"n","country":"c","countryCode":"DE","city":"y","port":443.0}]})");
    }

    void serverListKeepsTheLastGoodList() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ConnectionRig rig(m_backend.baseUrl());
        ServersProvider servers(rig.api, rig.vpn);
        // The first load gets a good two-server list; the second server has no ip. The list is
        // handed to the notifier and periodic pinging starts.
        m_backend.enqueue(ScriptServer::json(
            200, R"({"data":[{"id":"a","name":"A","country":"C","countryCode":"DE","city":"X","ip":"127.0.9.1"},)"
                 R"({"id":"b","name":"B","country":"C","countryCode":"RU","city":"Y"}]})"));
        run(servers.load());
        QCOMPARE(servers.servers().size(), 2);
        QCOMPARE(rig.vpn.servers().size(), 2);
        QVERIFY(rig.ping.periodicRunning()); // the list is being measured
        m_backend.enqueue(ScriptServer::json(status, body));
        // refresh does not block: loading is already true right after the call, and the result is
        // polled.
        servers.refresh();
        QVERIFY(servers.loading());
        QTRY_VERIFY(!servers.loading());
        QVERIFY(servers.hasError());
        // The failed refresh sets the provider's error, but the notifier still holds the earlier
        // list in its order.
        QCOMPARE(rig.vpn.servers().size(), 2);
        QCOMPARE(rig.vpn.servers().at(1).id(), QStringLiteral("b"));
    }

    void creationDropsTheOldCacheKey() {
        ConnectionRig rig(m_backend.baseUrl());
        // A value stored under the old cache key is removed when a VpnNotifier is constructed on
        // the same preferences.
        QVERIFY(rig.preferences.setText("cached_config_normal", "{}"));
        VpnNotifier second(rig.api, rig.storage, rig.preferences, rig.channel, rig.ping, rig.geoip,
                           "localhost", ConnectionRig::shortTimings());
        QVERIFY(!rig.preferences.contains("cached_config_normal"));
    }

    void patchConfigForPlatform_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Only "output" in an object-valued log and exclude_package in object inbounds inside an
        // inbounds list are removed. Other inbound elements and other keys stay as they are.
        QTest::newRow("both patched")
            << R"({"log":{"output":"f","level":"x"},"inbounds":[{"exclude_package":[],"a":1},7,"s",null],"route":{"x":1}})"
            << R"({"log":{"level":"x"},"inbounds":[{"a":1},7,"s",null],"route":{"x":1}})";
        // A log that is not an object, and inbounds that are an object rather than a list, are
        // left unchanged.
        QTest::newRow("log not an object") << R"({"log":"text","inbounds":{"exclude_package":1}})"
                                           << R"({"log":"text","inbounds":{"exclude_package":1}})";
        QTest::newRow("nothing to patch") << R"({"dns":{"servers":[]}})" << R"({"dns":{"servers":[]}})";
    }

    void patchConfigForPlatform() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QVariantMap patched =
            VpnNotifier::patchConfigForPlatform(JsonDecoder::decode(input.toUtf8()).value().toMap());
        // Compared as decoded maps, so key order in the JSON text does not matter.
        QCOMPARE(patched, JsonDecoder::decode(expected.toUtf8()).value().toMap());
    }

private:
    // One scripted backend shared by every test in the case; its reply and recorded requests are
    // reset around each test.
    ScriptServer m_backend;
};

QTEST_GUILESS_MAIN(TestVpnNotifier)
#include "test_vpn_notifier.moc"
