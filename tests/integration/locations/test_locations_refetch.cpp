// The locations screen's holders against a scripted backend on loopback: which list a
// measurement probes, and the network watch that refetches a failed list only while the screen
// is there.
#include "await_task.h"
#include "fake_vpn_host.h"
#include "script_server.h"

#include "app_container.h"
#include "core/services/auth_notifier.h"
#include "core/services/ping_notifier.h"
#include "core/services/servers_provider.h"
#include "core/storage/storage_service.h"
#include "features/locations/location_chooser.h"
#include "main.h"
#include "router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <qcorotask.h>

#include <memory>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// Servers of one list; each has its own loopback address, so a probe names its list.
QByteArray serverList(const QString &prefix, const QStringList &hosts) {
    QJsonArray servers;
    for (int i = 0; i < hosts.size(); ++i) {
        servers.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(prefix).arg(i)},
                                   {"name", QStringLiteral("%1 %2").arg(prefix).arg(i)},
                                   {"country", "Нидерланды"},
                                   {"countryCode", "NL"},
                                   {"city", "Amsterdam"},
                                   {"ip", hosts.at(i)},
                                   {"port", 443},
                                   {"protocol", "vless"}});
    }
    return QJsonDocument(QJsonObject{{"data", servers}}).toJson(QJsonDocument::Compact);
}

ScriptServer::Reply failure() {
    return ScriptServer::json(500, R"({"success":false,"error":{"message":"down"}})");
}

// Goes to `where` just before the first queued call reaches the application object, then
// destroys what the navigation left behind, before that call runs.
class LeaveOnAnswer final : public QObject {
public:
    LeaveOnAnswer(Router &router, QString where) : m_router(router), m_where(std::move(where)) {}

    bool eventFilter(QObject *target, QEvent *event) override {
        if (!left && target == qApp && event->type() == QEvent::MetaCall) {
            left = true;
            m_router.go(m_where);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return false;
    }

    bool left = false;

private:
    Router &m_router;
    QString m_where;
};

} // namespace

class TestLocationsRefetch final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        QVERIFY(m_backend.listen());
        m_backend.setDefaultReply(failure());
        // Everything this process reaches is on loopback.
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        qputenv("VELMORAN_BACKEND_URL", m_backend.baseUrl().toUtf8());
        qputenv("VELMORAN_REACHABILITY_HOST", "localhost");
        qputenv("VELMORAN_GEOIP_URL", (m_backend.baseUrl() + "/geoip-ru.srs").toUtf8());
        m_container = std::make_unique<AppContainer>();
        Timings timings;
        timings.sweepGap = std::chrono::milliseconds(0);
        timings.latencySweep = std::chrono::milliseconds(600000);
        m_container->setTimings(timings);
        m_host = std::make_unique<FakeVpnHost>(m_container->hostMessenger());
        // The holder fetches once when first read.
        QTRY_VERIFY(!m_container->servers().loading());
    }

    void cleanupTestCase() {
        m_view.reset();
        m_host.reset();
        m_container.reset();
    }

    // A measurement probes the list the holder has now: none while a fetch runs or after one
    // failed, even though an earlier list is still known.
    void measuresOnlyTheListTheHolderHas_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QStringList>("probed");
        QTest::newRow("a newer list arrived") << "newer" << QStringList{"127.0.0.21", "127.0.0.22"};
        QTest::newRow("a fetch under way") << "pending" << QStringList{};
        QTest::newRow("the fetch failed") << "failed" << QStringList{};
    }

    void measuresOnlyTheListTheHolderHas() {
        QFETCH(QString, then);
        QFETCH(QStringList, probed);
        ServersProvider &servers = m_container->servers();
        PingNotifier &ping = m_container->ping();
        QTRY_VERIFY(!ping.measuring());

        m_backend.enqueue(ScriptServer::json(200, serverList("old", {"127.0.0.11", "127.0.0.12"})));
        servers.refresh();
        QTRY_VERIFY(!servers.loading());
        QCOMPARE(servers.servers().size(), 2);

        if (then == "newer") {
            m_backend.enqueue(ScriptServer::json(200, serverList("new", probed)));
        } else if (then == "pending") {
            m_backend.enqueue(ScriptServer::Reply{200, serverList("late", {"127.0.0.31"}), {}, 3000});
        } else {
            m_backend.enqueue(failure());
        }
        servers.refresh();
        if (then != "pending") {
            QTRY_VERIFY(!servers.loading());
        }
        QCOMPARE(servers.loading(), then == "pending");
        QCOMPARE(servers.hasError(), then == "failed");

        m_host->clear();
        LocationChooser chooser(*m_container);
        chooser.measure();
        QTRY_VERIFY(!ping.measuring());
        QTest::qWait(200);
        QSet<QString> hosts;
        for (const FakeVpnHost::Call &call : m_host->callsOf("ping")) {
            hosts.insert(call.arguments.toMap().value("host").toString());
        }
        QCOMPARE(hosts, QSet<QString>(probed.begin(), probed.end()));
        if (then == "pending") {
            QTRY_VERIFY_WITH_TIMEOUT(!servers.loading(), 5000);
        }
    }

    // While the list is in error the screen resolves the reachability host and refetches when
    // it answers; a lookup still under way when the user leaves the screen refetches nothing.
    void networkWatchEndsWithTheScreen() {
        m_backend.setDefaultReply(failure());
        m_view = std::make_unique<QQuickView>();
        runApp(*m_view, *m_container);
        m_view->resize(390, 780);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        Router &router = m_container->router();
        QTRY_COMPARE(router.location(), QString("/login"));

        AuthNotifier &auth = m_container->auth();
        const auto saved = awaitTask(m_container->storage().saveToken("session-token"));
        QVERIFY(saved.ok());
        QCoro::waitFor(auth.loginFromResponse(
            QVariantMap{{"token", "session-token"},
                        {"user", QVariantMap{{"id", "u1"}, {"email", "a@example.org"}, {"vlessUuid", "x"}}},
                        {"subscription", QVariant()}}));
        QVERIFY(auth.state().signedIn());
        QTRY_COMPARE(router.location(), QString("/"));
        router.go("/locations");
        QTRY_COMPARE(router.location(), QString("/locations"));

        // The list fails; the screen shows it offline and watches the network.
        m_container->servers().refresh();
        QTRY_VERIFY(m_container->servers().hasError() && !m_container->servers().loading());
        QObject *watcher = nullptr;
        QTRY_VERIFY((watcher = m_view->rootObject()->findChild<QObject *>("networkWatcher")) != nullptr);
        const qsizetype before = serverFetches();
        // The first look at the network comes within the watch's 3 s period.
        QTRY_VERIFY_WITH_TIMEOUT(serverFetches() > before, 5000);
        QTRY_VERIFY(!m_container->servers().loading());

        // The user leaves while the next look is under way: its answer (a call queued to the
        // application object by the resolver thread) is held until the screen has gone.
        const qsizetype atLeaving = serverFetches();
        LeaveOnAnswer leave(router, "/settings");
        qApp->installEventFilter(&leave);
        QTRY_VERIFY_WITH_TIMEOUT(leave.left, 5000);
        qApp->removeEventFilter(&leave);
        QTRY_COMPARE(router.location(), QString("/settings"));
        QTRY_VERIFY(m_view->rootObject()->findChild<QObject *>("networkWatcher") == nullptr);
        QTest::qWait(2500);
        QCOMPARE(serverFetches(), atLeaving);
    }

private:
    [[nodiscard]] qsizetype serverFetches() const {
        qsizetype count = 0;
        for (const ScriptServer::Request &request : m_backend.requests()) {
            count += request.path == "/api/servers" ? 1 : 0;
        }
        return count;
    }

    QTemporaryDir m_home;
    ScriptServer m_backend;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<FakeVpnHost> m_host;
    std::unique_ptr<QQuickView> m_view;
};

QTEST_MAIN(TestLocationsRefetch)
#include "test_locations_refetch.moc"
