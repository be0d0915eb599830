// The tunnel dies under a connected user: the extension is killed outright, so it writes no last
// status word. The home screen must stop saying the connection is protected within a second, and
// a new connection must work afterwards.
#include "journey_rig.h"
#include "journey_steps.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("night-shift@example.org");
const QString profileName = QStringLiteral("night-shift");
constexpr qint64 disconnectedBoundMs = 1000;

} // namespace

class TestJourneyTunnelDeath final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_rig.startBackend(&error), qPrintable(error));
    }

    void cleanup() {
        if (QTest::currentTestFailed()) {
            m_rig.saveFailureArtifacts(QString::fromLatin1(QTest::currentTestFunction()));
        }
    }

    void killedExtensionShowsDisconnectedAtOnce() {
        QString error;
        AppProcess *app = m_rig.launch(profileName, &error);
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &ui = app->ui();
        const QString failure = signIn(ui, m_rig.backend(), email);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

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

private:
    JourneyRig m_rig{QStringLiteral("tunnel-death")};
};

QTEST_GUILESS_MAIN(TestJourneyTunnelDeath)
#include "test_journey_tunnel_death.moc"
