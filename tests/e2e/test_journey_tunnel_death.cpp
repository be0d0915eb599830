// The tunnel dies under a connected user: the extension is killed outright, so it writes no last
// status word. The home screen must stop saying the connection is protected within a second, and
// a new connection must work afterwards.
#include "journey_steps.h"
#include "journey_test.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("night-shift@example.org");
const QString profileName = QStringLiteral("night-shift");
constexpr qint64 disconnectedBoundMs = 1000;

} // namespace

class TestJourneyTunnelDeath final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyTunnelDeath() : JourneyTest(QStringLiteral("tunnel-death"), profileName) {}

private Q_SLOTS:
    void killedExtensionShowsDisconnectedAtOnce() {
        QString error;
        AutomationClient *client = launchSignedIn(profileName, email, &error);
        QVERIFY2(client != nullptr, qPrintable(error));
        AutomationClient &ui = *client;
        AppProcess *app = m_rig.app(profileName);

        AppProfile &profile = m_rig.profile(profileName);
        for (int round = 0; round < 2; ++round) {
            E2E_OK(ui.clickName("powerButton"));
            E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 15000));
            E2E_OK(ui.waitText("Соединение защищено"));
            const qint64 extension = profile.tunnelPid();
            QVERIFY(extension > 0);

            QElapsedTimer clock;
            clock.start();
            QCOMPARE(::kill(pid_t(extension), SIGKILL), 0);
            E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 5000));
            const qint64 elapsed = clock.elapsed();
            qInfo("extension killed -> home screen DISCONNECTED in %lld ms", elapsed);
            QVERIFY2(elapsed < disconnectedBoundMs, qPrintable(QString::number(elapsed)));
            E2E_OK(ui.waitTextGone("Соединение защищено", 1000));
            // The file still holds the dead extension's last word; the screen did not trust it.
            QCOMPARE(profile.tunnelStatus(), QString("connected"));
            QCOMPARE(profile.tunnelPid(), 0);
        }
        QVERIFY(app->isRunning());
    }

};

QTEST_GUILESS_MAIN(TestJourneyTunnelDeath)
#include "test_journey_tunnel_death.moc"
