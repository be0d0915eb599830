// Failures on the way: the backend goes away mid-session (offline notices, the cached
// configuration still connects, the cached profile still signs in, nothing crashes), and a
// tunnel extension that reports an invalid configuration (the error reaches the home screen's
// crash banner on its next visit).
#include "journey_steps.h"
#include "journey_test.h"

#include <QtTest>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("commuter@example.org");
const QString profileName = QStringLiteral("commuter");

} // namespace

class TestJourneyFailures final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyFailures() : JourneyTest(QStringLiteral("failures"), profileName) {}

private Q_SLOTS:
    // One connection while the backend answers leaves a configuration in the cache.
    void connectsOnceWhileTheBackendAnswers() {
        QString error;
        AutomationClient *client = launchSignedIn(profileName, email, &error);
        QVERIFY2(client != nullptr, qPrintable(error));
        AutomationClient &ui = *client;
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 15000));
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 10000));
        m_cached = true;
    }

    void backendGoneShowsOfflineNoticesAndUsesTheCache() {
        REQUIRE_STEP(m_cached);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        m_rig.backend().stop();

        QString failure = openTab(ui, 1);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.clickName("refreshButton"));
        E2E_OK(ui.waitName("offlineNotice", 10000));
        E2E_OK(ui.waitText("Нет подключения к сети"));
        E2E_OK(ui.waitName("retryButton"));

        failure = openTab(ui, 2);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.clickName("refreshButton"));
        E2E_OK(ui.waitName("failureState", 10000));
        E2E_OK(ui.waitText("Список устройств загрузится после появления сети"));

        // The backend cannot hand out a configuration: the cached one starts the tunnel.
        failure = openTab(ui, 0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        AppProfile &profile = m_rig.profile(profileName);
        const qint64 earlierTunnel = profile.tunnelPid();
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 15000));
        QVERIFY(profile.tunnelPid() != earlierTunnel);
        QCOMPARE(profile.tunnelStatus(), QString("connected"));
        QVERIFY(profile.tunnelOptions().value("config").toString().contains("outbounds"));
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 10000));
        QVERIFY(m_rig.app(profileName)->isRunning());
        m_offlineSeen = true;
    }

    // Started again while the backend is still away, the app signs in from its cached profile;
    // once the backend is back, the locations list comes back by itself.
    void restartsOfflineAndRecoversWhenTheBackendReturns() {
        REQUIRE_STEP(m_offlineSeen);
        QString error;
        QVERIFY2(m_rig.quit(profileName, &error), qPrintable(error));
        AppProcess *app = m_rig.launch(profileName, &error);
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &ui = app->ui();
        E2E_OK(ui.waitRoute("/", 20000));
        E2E_OK(ui.waitNamedText("planName", "Free"));

        QString failure = openTab(ui, 1);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitName("offlineNotice", 10000));
        QVERIFY2(m_rig.backend().restart(&error), qPrintable(error));
        // The network watcher looks every 3 s.
        E2E_OK(ui.waitName("row_NL_vless", 10000));
        E2E_OK(ui.waitNameGone("offlineNotice", 1000));
        m_recovered = true;
    }

    void invalidTunnelReachesTheCrashBannerOnTheNextVisit() {
        REQUIRE_STEP(m_recovered);
        QString error;
        QVERIFY2(m_rig.quit(profileName, &error), qPrintable(error));
        AppProcess *app = m_rig.launch(profileName, &error, {{"FAKE_TUNNEL_SCRIPT", "connecting:50 invalid"}});
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &ui = app->ui();
        E2E_OK(ui.waitRoute("/", 15000));
        E2E_OK(ui.clickName("powerButton"));
        AppProfile &profile = m_rig.profile(profileName);
        QTRY_COMPARE_WITH_TIMEOUT(profile.tunnelStatus(), QString("invalid"), 10000);
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 10000));
        // Not on this visit of the home screen...
        QVERIFY(!ui.waitContains("VPN configuration invalid", 500).value("ok").toBool());
        // ...but on the next one, once.
        QString failure = openTab(ui, 1);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = openTab(ui, 0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitName("crashBanner", 5000));
        E2E_OK(ui.waitContains("VPN configuration invalid or not approved"));
        failure = openTab(ui, 1);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = openTab(ui, 0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitName("powerButton"));
        QVERIFY(!ui.waitName("crashBanner", 1500).value("ok").toBool());
        QVERIFY(app->isRunning());
    }

private:
    bool m_cached = false;
    bool m_offlineSeen = false;
    bool m_recovered = false;
};

QTEST_GUILESS_MAIN(TestJourneyFailures)
#include "test_journey_failures.moc"
