// Sharing: a paid account shows its join code on the devices tab; a second computer, signed
// out, gets the join link from another process and joins the account.
#include "journey_steps.h"
#include "journey_test.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("owner@example.org");

QJsonArray accounts() {
    return {QJsonObject{{"email", email}, {"plan", "premium"}, {"days", 30}}};
}

} // namespace

class TestJourneySharing final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneySharing() : JourneyTest(QStringLiteral("sharing"), QStringLiteral("owner"), accounts()) {}

private Q_SLOTS:
    void paidAccountShowsItsShareCode() {
        QString error;
        AutomationClient *owner = launchSignedIn("owner", email, &error);
        QVERIFY2(owner != nullptr, qPrintable(error));
        AutomationClient &ui = *owner;
        QString failure;
        E2E_OK(ui.waitNamedText("planName", "Premium"));
        failure = openTab(ui, 2);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitNamedText("limitLine", "Можно добавить 5. Добавлено: 1", 10000));
        E2E_OK(ui.clickName("addDeviceButton"));
        E2E_OK(ui.waitName("showQrOption", 5000));
        E2E_OK(ui.clickName("showQrOption"));
        E2E_OK(ui.waitName("qrCode", 10000));
        // What a camera reads from the screen.
        m_link = m_rig.scanQrCode("owner", &error);
        QVERIFY2(!m_link.isEmpty(), qPrintable(error));
        QVERIFY2(QRegularExpression("^velmoran://join\\?token=[A-Za-z0-9\\-_]+$").match(m_link).hasMatch(),
                 qPrintable(m_link));
        QCOMPARE(ui.textOf("qrCode"), m_link);
        E2E_OK(ui.request({{"cmd", "wait"}, {"objectName", "countdownText"}, {"contains", "Действителен "},
                           {"timeoutMs", 3000}}));
        const QString countdown = ui.textOf("countdownText");
        QVERIFY2(QRegularExpression("^Действителен [45]:\\d\\d$").match(countdown).hasMatch(),
                 qPrintable(countdown));
    }

    void secondComputerJoinsThroughTheLink() {
        REQUIRE_STEP(!m_link.isEmpty());
        QString error;
        AppProcess *guest = m_rig.launch("guest", &error);
        QVERIFY2(guest != nullptr, qPrintable(error));
        AutomationClient &ui = guest->ui();
        E2E_OK(ui.waitRoute("/login", 15000));
        // As a browser or the desktop would: a second velmoran with the link, which hands it
        // to the running one.
        QVERIFY2(m_rig.openLink("guest", m_link, &error), qPrintable(error));
        const QString token = m_link.section('=', 1);
        E2E_OK(ui.waitRoute("/join/" + token, 5000));
        E2E_OK(ui.waitText("Подключиться к аккаунту"));
        E2E_OK(ui.clickName("joinButton"));
        E2E_OK(ui.waitRoute("/", 15000));
        // The owner's subscription, not a trial of its own.
        E2E_OK(ui.waitNamedText("planName", "Premium", 5000));
        m_joined = true;
    }

    void ownerSeesTheNewDevice() {
        REQUIRE_STEP(m_joined);
        AutomationClient &ui = this->ui();
        E2E_OK(ui.clickName("backButton"));
        E2E_OK(ui.waitName("closeButton", 3000));
        E2E_OK(ui.clickName("closeButton"));
        E2E_OK(ui.waitNoPopup(3000));
        E2E_OK(ui.clickName("refreshButton"));
        E2E_OK(ui.waitNamedText("limitLine", "Можно добавить 5. Добавлено: 2", 10000));
    }

private:
    QString m_link;
    bool m_joined = false;
};

QTEST_GUILESS_MAIN(TestJourneySharing)
#include "test_journey_sharing.moc"
