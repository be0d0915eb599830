// A new user's first days: sign-in by e-mail code, latencies, connect, pin another location,
// disconnect, a restart that keeps the session, sign-out. Each step is a test function; a
// step that needs an earlier one skips when that one failed.
#include "journey_steps.h"
#include "journey_test.h"

#include <QRegularExpression>
#include <QtTest>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("newcomer@example.org");
const QString profileName = QStringLiteral("laptop");

} // namespace

class TestJourneyNewUser final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyNewUser() : JourneyTest(QStringLiteral("new_user"), profileName) {}

private Q_SLOTS:
    void signsInWithAnEmailCode() {
        QString error;
        AppProcess *app = m_rig.launch(profileName, &error);
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &ui = app->ui();
        // The splash holds the first frames while the session loads, then the sign-in route.
        const QString first = ui.location();
        QVERIFY2(first == "/splash" || first == "/login", qPrintable(first));
        E2E_OK(ui.waitRoute("/login", 15000));

        const QString failure = enterEmailCode(ui, m_rig.backend(), email);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitRoute("/", 10000));
        // A new account is on the free trial: plan, end date, and the one-time welcome.
        E2E_OK(ui.waitNamedText("planName", "Free"));
        QVERIFY2(QRegularExpression("^До \\d\\d\\.\\d\\d\\.\\d{4}$").match(ui.textOf("planEnd")).hasMatch(),
                 qPrintable(ui.textOf("planEnd")));
        E2E_OK(ui.waitText("Добро пожаловать!", 5000));
        E2E_OK(ui.clickName("welcomeThanks"));
        E2E_OK(ui.waitNoPopup(3000));
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED"));
        E2E_OK(ui.waitNamedText("locationTitle", "Автоматически"));
        m_signedIn = true;
    }

    // The stand-in servers listen on loopback, so every vless group gets a measured latency.
    void locationsShowLatencies() {
        REQUIRE_STEP(m_signedIn);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        const QString failure = openTab(ui, 1);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitName("row_NL_vless", 5000));
        static const QRegularExpression measured("^\\d+ ms$");
        QStringList badges;
        for (int attempt = 0; attempt < 50; ++attempt) {
            badges.clear();
            for (const QJsonValue &item : ui.items()) {
                if (item.toObject().value("objectName").toString() == "rowBadgeText") {
                    badges << item.toObject().value("text").toString();
                }
            }
            if (badges.filter(measured).size() >= 5) {
                break;
            }
            QTest::qWait(100);
        }
        QVERIFY2(badges.filter(measured).size() >= 5, qPrintable(badges.join(", ")));
        // The automatic row has no latency of its own.
        QCOMPARE(badges.value(0), QString("--"));
    }

    void connectsFromTheHomeScreen() {
        REQUIRE_STEP(m_signedIn);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        QString failure = openTab(ui, 0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 15000));
        E2E_OK(ui.waitNamedText("statusLine", "Соединение защищено"));
        E2E_OK(ui.waitNamedText("locationStatus", "Подключен"));
        // Automatic choice: a country, never the domestic one.
        m_firstCountry = ui.textOf("locationTitle");
        QVERIFY2(!m_firstCountry.isEmpty() && m_firstCountry != "Автоматически" && m_firstCountry != "Россия",
                 qPrintable(m_firstCountry));
        AppProfile &profile = m_rig.profile(profileName);
        QCOMPARE(profile.tunnelStatus(), QString("connected"));
        m_firstServerIp = profile.tunnelOptions().value("serverIp").toString();
        QVERIFY2(m_firstServerIp.startsWith("127."), qPrintable(m_firstServerIp));
        m_connected = true;
    }

    // Tapping a country on the locations tab pins it, reconnects there and returns home.
    void pinningAnotherLocationReconnects() {
        REQUIRE_STEP(m_connected);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        const bool wasNetherlands = m_firstCountry == "Нидерланды";
        const QString row = wasNetherlands ? "row_DE_vless" : "row_NL_vless";
        const QString country = wasNetherlands ? "Германия" : "Нидерланды";
        const QString ip = wasNetherlands ? "127.0.0.2" : "127.0.0.4";
        const qint64 firstTunnel = m_rig.profile(profileName).tunnelPid();

        QString failure = openTab(ui, 1);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitName(row, 5000));
        E2E_OK(ui.clickName(row));
        // Whatever the screen does, the connection must move and end up connected.
        AppProfile &profile = m_rig.profile(profileName);
        QTRY_COMPARE_WITH_TIMEOUT(profile.tunnelOptions().value("serverIp").toString(), ip, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(profile.tunnelPid() != firstTunnel, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(profile.tunnelStatus(), QString("connected"), 10000);
        m_pinnedCountry = country;

        // (The next step goes home by itself, so the journey goes on if this one fails.)
        const QJsonObject home = ui.waitRoute("/", 3000);
        QVERIFY2(home.value("ok").toBool(), qPrintable("after tapping " + row + " the app stays on " +
                                                        ui.location() + " instead of going home: " +
                                                        describe(home)));
        E2E_OK(ui.waitNamedText("locationTitle", country, 10000));
        E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 10000));
    }

    void disconnects() {
        REQUIRE_STEP(m_connected);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        if (ui.location() != "/") {
            const QString failure = openTab(ui, 0);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 10000));
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 10000));
        AppProfile &profile = m_rig.profile(profileName);
        QTRY_COMPARE_WITH_TIMEOUT(profile.tunnelStatus(), QString("disconnected"), 5000);
        // The pinned location stays on the card.
        if (!m_pinnedCountry.isEmpty()) {
            E2E_OK(ui.waitNamedText("locationTitle", m_pinnedCountry));
            E2E_OK(ui.waitNamedText("locationStatus", "Отключен"));
        }
        m_disconnected = true;
    }

    // Quit through the window and start again: the session comes back from the keyring.
    void restartRestoresTheSession() {
        REQUIRE_STEP(m_disconnected);
        QString error;
        QVERIFY2(m_rig.quit(profileName, &error), qPrintable(error));
        AppProcess *app = m_rig.launch(profileName, &error);
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &ui = app->ui();
        E2E_OK(ui.waitRoute("/", 15000));
        E2E_OK(ui.waitNamedText("planName", "Free"));
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED"));
        if (!m_pinnedCountry.isEmpty()) {
            E2E_OK(ui.waitNamedText("locationTitle", m_pinnedCountry, 5000));
        }
        // Shown once per installation.
        QVERIFY(!ui.waitText("Добро пожаловать!", 1500).value("ok").toBool());
        m_restarted = true;
    }

    void signsOut() {
        REQUIRE_STEP(m_restarted);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        QString failure = openTab(ui, 3);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitContains(email, 5000));
        E2E_OK(ui.scrollTo("settingsList", "signOutRow"));
        E2E_OK(ui.clickName("signOutRow"));
        E2E_OK(ui.waitRoute("/login", 10000));
        // A moment later the user closes the window; the next start asks to sign in.
        QTest::qWait(500);
        QString error;
        QVERIFY2(m_rig.quit(profileName, &error), qPrintable(error));
        AppProcess *app = m_rig.launch(profileName, &error);
        QVERIFY2(app != nullptr, qPrintable(error));
        E2E_OK(app->ui().waitRoute("/login", 15000));
        E2E_OK(app->ui().waitName("emailField"));
        m_signedOut = true;
    }

    // The login screen shows before the session is erased; closing the window at that very
    // moment must not leave the session behind for the next start.
    void signOutHoldsWhenTheWindowClosesAtOnce() {
        REQUIRE_STEP(m_signedOut);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        QString failure = enterEmailCode(ui, m_rig.backend(), email);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitRoute("/", 10000));
        failure = openTab(ui, 3);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.scrollTo("settingsList", "signOutRow"));
        E2E_OK(ui.clickName("signOutRow"));
        E2E_OK(ui.waitRoute("/login", 10000));
        QString error;
        QVERIFY2(m_rig.quit(profileName, &error), qPrintable(error));
        AppProcess *app = m_rig.launch(profileName, &error);
        QVERIFY2(app != nullptr, qPrintable(error));
        const QJsonObject login = app->ui().waitRoute("/login", 15000);
        QVERIFY2(login.value("ok").toBool(),
                 qPrintable("signed out, window closed at once, started again: still signed in → " +
                            describe(login)));
    }

private:
    bool m_signedIn = false;
    bool m_connected = false;
    bool m_disconnected = false;
    bool m_restarted = false;
    bool m_signedOut = false;
    QString m_firstCountry;
    QString m_firstServerIp;
    QString m_pinnedCountry;
};

QTEST_GUILESS_MAIN(TestJourneyNewUser)
#include "test_journey_new_user.moc"
