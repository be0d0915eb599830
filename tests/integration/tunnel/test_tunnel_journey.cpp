// The real program over the real tunnel: velmoran runs in the client namespace with the real
// extension and engine; the stand-in backend and its real servers run in the server namespace,
// its API relayed to the client's loopback (the app talks to a backend on loopback only). Sign
// in, connect: a request reaches the internet host through the server; disconnect: it no longer
// does.
#include "app_process.h"
#include "app_profile.h"
#include "dev_backend.h"
#include "echo_http_server.h"
#include "journey_steps.h"
#include "namespace_relay.h"
#include "tunnel_backend.h"
#include "tunnel_network.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

using namespace velmoran::e2e;
using namespace velmoran::tests;

namespace {

// The engine path is fixed at build time and passed both to rule compilation and to the app.
const QString kEngine = QStringLiteral(TUNNEL_ENGINE);
const QString kEmail = QStringLiteral("traveller@example.org");

} // namespace

class TestTunnelJourney final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Network namespaces need root, so without it the whole case is skipped rather than
        // failed.
        if (::geteuid() != 0)
            QSKIP("needs root to build network namespaces (ip netns); CI runs as root");
        QVERIFY2(m_root.isValid(), "no temporary directory");
        // The pid in the name keeps namespaces of concurrent runs apart.
        m_network = std::make_unique<TunnelNetwork>(QStringLiteral("j") + QString::number(::getpid()));
        if (!m_network->problem().isEmpty())
            QSKIP(qPrintable(m_network->problem()));

        // The backend serves the rule set it finds in its directory; a real one, here.
        const QString backendDirectory = m_root.filePath("backend");
        QVERIFY(QDir().mkpath(backendDirectory));
        // The backend serves whatever rule set is in its directory, so one is compiled there with
        // the engine before it starts.
        QVERIFY(TunnelBackend::compileGeoRuleSet(kEngine, TunnelNetwork::geoDomesticNetwork,
                                                 backendDirectory + "/geoip-ru.srs"));
        const QString seed = m_root.filePath("seed.json");
        QVERIFY(TunnelBackend::writeSeed(seed));
        m_backend = std::make_unique<DevBackend>(backendDirectory, seed);
        QString error;
        {
            // The scope keeps the thread in the server namespace only while the backend starts, so
            // it binds there and returns at the end of the block.
            const NamespaceScope scope(m_network->server());
            QVERIFY(scope.entered());
            QVERIFY2(m_backend->start(&error), qPrintable(error));
        }
        // Relays the backend's port from the server namespace to the client's loopback.
        m_relay = std::make_unique<NamespaceRelay>(m_network->client(), m_network->server(),
                                                   QUrl(m_backend->url()).port());
        QVERIFY(m_relay->listening());
        // From here on this thread, and every process it starts, lives in the client namespace.
        m_inClient = std::make_unique<NamespaceScope>(m_network->client());
        QVERIFY(m_inClient->entered());
    }

    void cleanupTestCase()
    {
        // Quit gets 10 s; its result is ignored so teardown carries on either way.
        if (m_app) {
            QString error;
            (void)m_app->quit(10000, &error);
        }
        m_app.reset();
        if (m_profile)
            m_profile->stopTunnel();
        m_inClient.reset();
        m_relay.reset();
        if (m_backend) {
            // The backend was started in the server namespace, so it is stopped from there too.
            const NamespaceScope scope(m_network->server());
            m_backend->stop();
        }
        m_backend.reset();
        m_network.reset();
    }

    void connectCarriesTrafficAndDisconnectEndsIt()
    {
        m_profile = std::make_unique<AppProfile>(QStringLiteral("traveller"), m_root.path());
        QProcessEnvironment environment = m_profile->environment(m_backend->url(), m_backend->geoipUrl());
        environment.insert("VELMORAN_TUNNEL_EXTENSION", QStringLiteral(PACKET_TUNNEL));
        environment.insert("VELMORAN_TUNNEL_ENGINE", kEngine);
        m_app = std::make_unique<AppProcess>(*m_profile, environment);
        QString error;
        QVERIFY2(m_app->start(&error), qPrintable(error + "; log: " + m_profile->logPath()));
        AutomationClient &ui = m_app->ui();
        const QString failure = signIn(ui, *m_backend, kEmail);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Before connecting the internet host must be out of reach from the client.
        QVERIFY2(!httpGet(m_network->client(),
                          TunnelNetwork::internetAddress, TunnelNetwork::echoPort, "example.test")
                      .ok(),
                 "the internet host is reachable before connecting");

        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 20000));
        const HttpAnswer through = httpGet(m_network->client(), TunnelNetwork::internetAddress,
                                           TunnelNetwork::echoPort, "example.test");
        QVERIFY2(through.ok(), qPrintable(QString::number(through.error)));
        // The answer must come from the server's uplink address, showing the request went out
        // through the server.
        QCOMPARE(through.seenFrom(), TunnelNetwork::serverUplinkAddress);

        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 10000));
        // Waits up to 5 s for the tunnel process to be gone before probing again.
        QTRY_COMPARE_WITH_TIMEOUT(m_profile->tunnelPid(), 0, 5000);
        const HttpAnswer after = httpGet(m_network->client(), TunnelNetwork::internetAddress,
                                         TunnelNetwork::echoPort, "example.test");
        // Either errno counts: with the tunnel down the client has no route to the host.
        QVERIFY2(after.error == ENETUNREACH || after.error == EHOSTUNREACH,
                 qPrintable(QString::number(after.error)));
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<TunnelNetwork> m_network;
    std::unique_ptr<DevBackend> m_backend;
    std::unique_ptr<NamespaceRelay> m_relay;
    std::unique_ptr<NamespaceScope> m_inClient;
    std::unique_ptr<AppProfile> m_profile;
    std::unique_ptr<AppProcess> m_app;
};

QTEST_GUILESS_MAIN(TestTunnelJourney)
#include "test_tunnel_journey.moc"
