/*
 * Drives the connection controller end to end through a ConnectionRig, against a scripted HTTP
 * server, a separately started backend process, and loopback listeners that accept or refuse. Each
 * test sets the server list, the host's ping answers and whether the host reports a connection
 * after start. It then connects, or lets host messages arrive, and checks the tunnel calls the
 * host recorded, the published status and the requests the scripted server logged. m_script
 * listens once for the whole run and is cleared before each test, so request counts are per test.
 * Supervision tests wait real time for probes, heartbeats and rotations under the rig's shortened
 * timings.
 */
#include "await_task.h"
#include "backend_fixture.h"
#include "connection_rig.h"
#include "loopback_listener.h"
#include "script_server.h"

#include "app_container.h"
#include "core/services/auto_mode_provider.h"
#include "core/services/servers_provider.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/preferences.h"
#include "core/utils/deployment.h"
#include "core/utils/json_decoder.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;
using velmoran::tests::BackendProcess;
using std::chrono::milliseconds;

namespace {

// Blocks until the coroutine finishes and drops any result; the tests check the outcome through
// state instead.
void run(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// Builds the body the scripted server returns for /api/config: a data object holding a minimal
// config with log level warn, and a serverInfo copied from the server. The ip is dereferenced
// unchecked, so the server must carry one; a missing port becomes 443.
QByteArray configFor(const Server &server) {
    QJsonObject info{{"id", server.id()}, {"name", server.name()}, {"country", server.country()},
                     {"countryCode", server.countryCode()}, {"city", server.city()},
                     {"ip", *server.ip()}, {"port", server.port().value_or(443)}};
    QJsonObject data{{"config", QJsonObject{{"log", QJsonObject{{"level", "warn"}}}}},
                     {"serverInfo", info}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

// Lists the serverId query value of each logged /api/config request in arrival order, so a test
// can see which servers a configuration was fetched for; a request without that item adds an empty
// string.
QStringList requestedServers(const ScriptServer &backend) {
    QStringList ids;
    for (const auto &request : backend.requests()) {
        if (request.path == "/api/config") {
            ids.append(QUrlQuery(QString::fromUtf8(request.query)).queryItemValue("serverId"));
        }
    }
    return ids;
}

// Counts logged requests whose path equals the given one exactly; the query string is held
// separately and not compared.
int requestsTo(const ScriptServer &backend, const QByteArray &path) {
    int count = 0;
    for (const auto &request : backend.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

// The statuses a controller publishes, in order.
struct StatusLog {
    // Appends the status only when it differs from the last entry, so repeated stateChanged
    // emissions with an unchanged status, such as a notice change, leave a single entry.
    explicit StatusLog(VpnNotifier &vpn) {
        QObject::connect(&vpn, &VpnNotifier::stateChanged, &vpn, [this, &vpn] {
            const int status = int(vpn.state().status());
            if (seen.isEmpty() || seen.last() != status) {
                seen.append(status);
            }
        });
    }
    // Statuses as ints, with consecutive duplicates removed.
    QList<int> seen;
};

} // namespace

class TestConnection final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The scripted server is bound once for the run; if binding fails, the whole run stops here.
    void initTestCase() { QVERIFY(m_script.listen()); }
    // Clears the previous test's record so request counts start from zero.
    void init() { m_script.clear(); }

    // The whole road against the stand-in backend: server list, automatic choice by measured
    // latency, the generated configuration patched for this platform, and the heartbeat.
    void connectThroughTheBackend() {
        BackendProcess backend;
        QVERIFY(backend.start());
        const QString deviceId = QStringLiteral("connection-device");
        // The token belongs to this device id, and the same id is stored below so the heartbeat is
        // filed under it.
        const QString token = backend.tokenFor("road@example.org", deviceId);
        QVERIFY(!token.isEmpty());

        ConnectionRig rig(backend.baseUrl());
        Preferences(rig.preferences).setDeviceId(deviceId);
        Preferences(rig.preferences).setEnabledServices({"sber"});
        QVERIFY(awaitTask(rig.storage.saveToken(token)).ok());
        rig.host.pingAnswers = {{"127.0.0.5", 1}, {"127.0.0.2", 35}, {"127.0.0.3", 12}};
        rig.host.connectAfterStart = true;

        ServersProvider servers(rig.api, rig.vpn);
        run(servers.load());
        QVERIFY2(!servers.hasError(), qPrintable(servers.error().value_or("")));
        // The loaded list is also pushed into the controller, and each entry gets a ping table
        // slot once measuring ends.
        QCOMPARE(servers.servers().size(), 4);
        QCOMPARE(rig.vpn.servers().size(), 4);
        QTRY_COMPARE(rig.ping.table().size(), 4);
        QVERIFY(!rig.ping.table().value("fi-h2")); // Hysteria2 is not probed

        // Toggling from disconnected connects with automatic selection.
        run(rig.vpn.toggle());
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("nl-1"));

        // The first start call carries the chosen ip and the configuration text, which is decoded
        // as JSON to check the platform patches: log keeps its level but has no output, and no
        // inbound keeps exclude_package.
        const QVariantMap start = rig.host.callsOf("start").first().arguments.toMap();
        QCOMPARE(start.value("serverIp").toString(), QStringLiteral("127.0.0.3"));
        const QVariantMap config =
            JsonDecoder::decode(start.value("config").toString().toUtf8()).value().toMap();
        QVERIFY(config.value("log").toMap().contains("level"));
        QVERIFY(!config.value("log").toMap().contains("output"));
        for (const QVariant &inbound : config.value("inbounds").toList()) {
            QVERIFY(!inbound.toMap().contains("exclude_package"));
        }
        // The enabled service's domains are searched in the raw configuration text, not by walking
        // the routing rules.
        const QByteArray routing = start.value("config").toString().toUtf8();
        QVERIFY(routing.contains("sberbank.ru") && routing.contains("sber.ru"));

        // The heartbeat reaches the backend under this device.
        QTRY_VERIFY(backend.log().contains("/api/devices/heartbeat"));
        // The backend lists exactly one device for this token.
        const auto devices = backend.get("/api/devices", token).data().toArray();
        QCOMPARE(devices.size(), 1);

        // A second run without the backend starts the cached configuration of this one.
        backend.stop();
        rig.host.clear();
        run(rig.vpn.disconnect());
        run(rig.vpn.connect(std::nullopt));
        // One start after the clear shows the connect went through on cached data, though the
        // backend is down.
        QCOMPARE(rig.host.count("start"), 1);
        QVERIFY(!rig.vpn.state().error());
    }

    // Two failed probes in a row move the connection to the fastest other server outside "RU".
    void healthProbeSwitchesServer() {
        LoopbackListener closed(LoopbackListener::Kind::Refusing);
        LoopbackListener openNl(LoopbackListener::Kind::Accepting);
        LoopbackListener openFi(LoopbackListener::Kind::Accepting);
        // The current server's port refuses connections, so each of its probes fails.
        const Server current = server("de-1", "DE", "127.0.0.1", closed.port());
        // ru-1 answers fastest at 1 ms but is excluded as RU; of the rest, fi-1 at 25 ms beats
        // nl-1 at 40 ms, so fi-1 is the expected target.
        const QList<Server> list{server("ru-1", "RU", "127.5.0.1"), current,
                                 server("nl-1", "NL", "127.0.0.1", openNl.port()),
                                 server("fi-1", "FI", "127.0.0.1", openFi.port())};
        // Every configuration request gets fi-1's answer, the only server a switch should fetch.
        m_script.setDefaultReply(ScriptServer::json(200, configFor(list.at(3))));
        ConnectionRig rig(m_script.baseUrl());
        const auto at = [](const LoopbackListener &listener) {
            return QStringLiteral("127.0.0.1:%1").arg(listener.port());
        };
        rig.host.pingAnswers = {{"127.5.0.1", 1}, {at(closed), 2}, {at(openNl), 40},
                                {at(openFi), 25}};
        rig.host.connectAfterStart = true;
        rig.vpn.setServers(list);
        // Connect only after measuring ends, so the switch has measured candidates to pick from.
        QTRY_VERIFY(!rig.ping.measuring());
        run(rig.vpn.connect(current));
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        // Drop the first connection's calls and requests, so only the switch is counted.
        rig.host.clear();
        m_script.clear();
        QStringList notices;
        // Notices are gathered as they appear, because the state clears the notice again once the
        // tunnel is up.
        connect(&rig.vpn, &VpnNotifier::stateChanged, this, [&] {
            if (rig.vpn.state().switchNotice()) {
                notices.append(*rig.vpn.state().switchNotice());
            }
        });

        // Probes every 100 ms: the first failure only counts, the second switches.
        QTRY_COMPARE_WITH_TIMEOUT(rig.host.tunnelCalls(), (QStringList{"stop", "start"}), 3000);
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        QTest::qWait(350); // the new server answers its probes: no further switch
        QCOMPARE(rig.host.tunnelCalls(), (QStringList{"stop", "start"}));
        QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("fi-1"));
        // The notice rides on the attempt; the tunnel coming up clears it again.
        QCOMPARE(notices.first(), QStringLiteral("Переключились на City fi-1 (Country FI)"));
        QVERIFY(!rig.vpn.state().switchNotice());
        // Exactly one configuration fetch, for fi-1 alone.
        QCOMPARE(requestedServers(m_script), QStringList{"fi-1"});
    }

    void healthyServerStays() {
        LoopbackListener open(LoopbackListener::Kind::Accepting);
        const Server current = server("de-1", "DE", "127.0.0.1", open.port());
        m_script.setDefaultReply(ScriptServer::json(200, configFor(current)));
        ConnectionRig rig(m_script.baseUrl());
        // fi-1 is measured at 5 ms, so a switch target would exist if the health probes failed.
        rig.host.pingAnswers = {{"127.5.0.4", 5}};
        rig.host.connectAfterStart = true;
        rig.vpn.setServers({current, server("fi-1", "FI", "127.5.0.4")});
        run(rig.vpn.connect(current));
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        QTest::qWait(450); // four probes
        // The open listener answers every probe in the 450 ms wait, so no failure is counted and
        // nothing is stopped.
        QCOMPARE(rig.vpn.supervisor().healthFailures(), 0);
        QCOMPARE(rig.host.count("stop"), 0);
    }

    // With no other measured candidate the switch does nothing and every later failure tries
    // again.
    void failedProbesWithoutCandidate() {
        LoopbackListener closed(LoopbackListener::Kind::Refusing);
        const Server current = server("de-1", "DE", "127.0.0.1", closed.port());
        m_script.setDefaultReply(ScriptServer::json(200, configFor(current)));
        ConnectionRig rig(m_script.baseUrl());
        rig.host.connectAfterStart = true;
        // The only other server is RU and has no ping answer, so no candidate exists.
        rig.vpn.setServers({current, server("ru-1", "RU", "127.5.0.1")});
        run(rig.vpn.connect(current));
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        // Failures keep counting past the two that would switch, reaching three within 2 s without
        // any stop.
        QTRY_VERIFY_WITH_TIMEOUT(rig.vpn.supervisor().healthFailures() >= 3, 2000);
        QCOMPARE(rig.host.count("stop"), 0);
        QCOMPARE(rig.vpn.state().status(), VpnStatus::Connected);
    }

    void rotation_data() {
        QTest::addColumn<QString>("countryCode");
        QTest::addColumn<bool>("rotates");
        QTest::newRow("abroad") << "DE" << true;
        QTest::newRow("RU") << "RU" << false;
        // The lower-case row shows the RU comparison ignores case.
        QTest::newRow("ru, lower case") << "ru" << false;
    }

    void rotation() {
        QFETCH(QString, countryCode);
        QFETCH(bool, rotates);
        LoopbackListener open(LoopbackListener::Kind::Accepting);
        const Server current = server("x-1", countryCode, "127.0.0.1", open.port());
        m_script.setDefaultReply(ScriptServer::json(200, configFor(current)));
        Timings timings = ConnectionRig::shortTimings();
        // A 300 ms period gives two rotations within the 800 ms wait below.
        timings.rotation = milliseconds(300);
        ConnectionRig rig(m_script.baseUrl(), timings);
        rig.host.connectAfterStart = true;
        // The host reports a disconnection after each stop, which drives the status through
        // Disconnected.
        rig.host.disconnectAfterStop = true;
        run(rig.vpn.connect(current));
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        rig.host.clear();
        m_script.clear();
        // Created after the clear, so only the rotation's statuses are logged.
        StatusLog log(rig.vpn);
        QTest::qWait(800); // two rotation periods and the time each re-connection takes
        if (!rotates) {
            QVERIFY(rig.host.tunnelCalls().isEmpty());
            QVERIFY(log.seen.isEmpty());
            // For RU servers no rotation happens, yet at least two heartbeats in 800 ms show
            // supervision is still running.
            QVERIFY(requestsTo(m_script, "/api/devices/heartbeat") >= 2); // supervision runs on
            return;
        }
        QTRY_COMPARE(rig.host.tunnelCalls(), (QStringList{"stop", "start", "stop", "start"}));
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        // Each re-connection is visible; the disconnect event in the pause resets the state.
        const QList<int> cycle{VpnStatus::Disconnecting, VpnStatus::Disconnected,
                               VpnStatus::Connecting, VpnStatus::Connected};
        // Two full cycles of four statuses: one cycle per rotation.
        QCOMPARE(log.seen, cycle + cycle);
        // Each rotation fetches a fresh configuration for the same server.
        QCOMPARE(requestedServers(m_script), (QStringList{"x-1", "x-1"}));
    }

    void heartbeatWhileUp() {
        LoopbackListener open(LoopbackListener::Kind::Accepting);
        const Server current = server("de-1", "DE", "127.0.0.1", open.port());
        m_script.setDefaultReply(ScriptServer::json(200, configFor(current)));
        ConnectionRig rig(m_script.baseUrl());
        Preferences(rig.preferences).setDeviceId("beating-device");
        rig.host.connectAfterStart = true;
        run(rig.vpn.connect(current));
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        // One at once, then one per 150 ms period.
        QTRY_COMPARE(requestsTo(m_script, "/api/devices/heartbeat"), 1);
        QTRY_VERIFY(requestsTo(m_script, "/api/devices/heartbeat") >= 3);
        for (const auto &request : m_script.requests()) {
            if (request.path == "/api/devices/heartbeat") {
                // The body holds the stored id as a JSON field.
                QVERIFY(request.body.contains("\"deviceId\":\"beating-device\""));
            }
        }
        run(rig.vpn.disconnect());
        // After disconnect the count stays frozen over more than two periods.
        const int sent = requestsTo(m_script, "/api/devices/heartbeat");
        QTest::qWait(400);
        QCOMPARE(requestsTo(m_script, "/api/devices/heartbeat"), sent);
    }

    // An unreadable device id sends nothing yet, but the next tick tries again.
    void heartbeatWaitsForTheDeviceId() {
        LoopbackListener open(LoopbackListener::Kind::Accepting);
        const Server current = server("de-1", "DE", "127.0.0.1", open.port());
        m_script.setDefaultReply(ScriptServer::json(200, configFor(current)));
        ConnectionRig rig(m_script.baseUrl());
        // No id is stored and none can be written, so the heartbeat has no id to send.
        rig.preferences.setWritable(false); // no id stored, none can be made
        rig.host.connectAfterStart = true;
        run(rig.vpn.connect(current));
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        QTest::qWait(400); // over two 150 ms periods
        QCOMPARE(requestsTo(m_script, "/api/devices/heartbeat"), 0);
        // The heartbeat timer keeps running, so later ticks can retry.
        QVERIFY(rig.vpn.supervisor().heartbeatRunning());

        // Once the store is writable, a tick creates and stores an id and sends heartbeats
        // carrying it.
        rig.preferences.setWritable(true);
        QTRY_VERIFY(requestsTo(m_script, "/api/devices/heartbeat") >= 2);
        const QString id = Preferences(rig.preferences).deviceId().value_or(QString());
        QVERIFY(!id.isEmpty());
        for (const auto &request : m_script.requests()) {
            if (request.path == "/api/devices/heartbeat") {
                QVERIFY(request.body.contains(QStringLiteral("\"deviceId\":\"%1\"").arg(id).toUtf8()));
            }
        }
        run(rig.vpn.disconnect());
    }

    void adoption_data() {
        QTest::addColumn<bool>("cached");
        QTest::newRow("with cache") << true;
        QTest::newRow("without cache") << false;
    }

    // A tunnel found running is adopted as connected, with the server of the cached answer.
    void adoption() {
        QFETCH(bool, cached);
        ConnectionRig rig(m_script.baseUrl());
        if (cached) {
            // The cached answer is the data object of a configuration reply, stored compact.
            const QJsonObject data = QJsonDocument::fromJson(
                configFor(server("fi-1", "FI", "127.6.0.1", 8443))).object().value("data").toObject();
            const QString answer = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
            QVERIFY(awaitTask(rig.storage.saveVpnConfigCache(answer)).ok());
        }
        // The host reports a tunnel this controller did not start.
        rig.host.send("vpn_connected");
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        QVERIFY(rig.vpn.state().connectedAt());
        QCOMPARE(rig.vpn.state().hasServer(), cached);
        if (cached) {
            QCOMPARE(rig.vpn.state().connectedServer()->id(), QStringLiteral("fi-1"));
            // The port comes from the cached answer; no protocol is set because configFor writes
            // none.
            QCOMPARE(rig.vpn.state().connectedServer()->port(), std::optional<qint64>(8443));
            QVERIFY(!rig.vpn.state().connectedServer()->protocol());
        }
        // An adopted tunnel starts both health probing and rotation.
        QVERIFY(rig.vpn.supervisor().healthRunning() && rig.vpn.supervisor().rotationRunning());
    }

    void controlCenterConnect() {
        const Server only = server("de-1", "DE", "127.7.0.1");
        m_script.setDefaultReply(ScriptServer::json(200, configFor(only)));
        ConnectionRig rig(m_script.baseUrl());
        // A widget request connects to the only server; the status stays Connecting until the host
        // reports vpn_connected.
        rig.host.send("connectFromWidget");
        QTRY_COMPARE(rig.host.count("start"), 1);
        QCOMPARE(rig.vpn.state().status(), VpnStatus::Connecting);
        // While connecting or connected, further requests are ignored.
        rig.host.send("connectFromWidget");
        rig.host.send("vpn_connected");
        QTRY_COMPARE(rig.vpn.state().status(), VpnStatus::Connected);
        rig.host.send("connectFromWidget");
        QTest::qWait(100);
        QCOMPARE(rig.host.count("start"), 1);
        // The ignored requests fetched no configuration either.
        QCOMPARE(requestsTo(m_script, "/api/config"), 1);
    }

    // The container wires the start-up: the stored automatic-mode flag is read, and a tunnel
    // the host reports as running is adopted by the connection controller.
    void startUpAdoptsRunningTunnel() {
        // Point the XDG directories at a temporary home, so the container's storage never touches
        // the user's files.
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        Deployment deployment = Deployment::current();
        deployment.backendUrl = m_script.baseUrl();
        deployment.reachabilityHost = QStringLiteral("localhost");
        deployment.geoipUrl = m_script.baseUrl() + "/geoip-ru.srs";
        // Backend, reachability and geoip addresses all point at local targets before the
        // container is built.
        Deployment::setCurrent(deployment);

        AppContainer container;
        auto preferences = std::make_unique<MemoryPreferencesStore>();
        // Automatic mode is stored as off before the container reads it, so the false value below
        // proves the read.
        Preferences(*preferences).setAutoMode(false);
        container.setPreferencesStore(std::move(preferences));
        MethodChannel hostSide("com.velmoran/vpn", &container.hostMessenger());
        // The host side answers status with connected and every other method with not implemented.
        hostSide.setMethodCallHandler([](const MethodCall &call, const MethodReply &reply) {
            if (call.method == "status") {
                reply.success(QStringLiteral("connected"));
            } else {
                reply.notImplemented();
            }
        });
        container.root().start();
        QCOMPARE(container.autoMode().enabled(), false);
        QTRY_VERIFY(container.root().started());
        QTRY_COMPARE(container.vpn().state().status(), VpnStatus::Connected);
        // With no cached answer, the adopted tunnel has no server.
        QVERIFY(!container.vpn().state().hasServer());
    }

private:
    // Shared by all tests and reset in init.
    ScriptServer m_script;
};

// Runs the tests under a non-GUI application with an event loop, which the signals, timers and
// sockets need.
QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
