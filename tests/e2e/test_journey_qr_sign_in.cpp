// QR sign-in: a computer that is not signed in shows its QR code; a signed-in one opens the
// qr-login link, confirms, and the first is signed in to the same account.
#include "journey_steps.h"
#include "journey_test.h"

#include <QRegularExpression>
#include <QtTest>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("qr-owner@example.org");

} // namespace

class TestJourneyQrSignIn final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyQrSignIn() : JourneyTest(QStringLiteral("qr_sign_in"), QStringLiteral("newcomer")) {}

private Q_SLOTS:
    void newComputerShowsItsCode() {
        QString error;
        QVERIFY2(launchSignedIn("owner", email, &error) != nullptr, qPrintable(error));

        AppProcess *newcomer = m_rig.launch("newcomer", &error);
        QVERIFY2(newcomer != nullptr, qPrintable(error));
        AutomationClient &ui = newcomer->ui();
        E2E_OK(ui.waitRoute("/login", 15000));
        E2E_OK(ui.clickName("qrTile"));
        E2E_OK(ui.waitName("showMyQrTile", 5000));
        E2E_OK(ui.clickName("showMyQrTile"));
        E2E_OK(ui.waitName("qrImage", 10000));
        // What the other computer's camera reads from this screen.
        m_link = m_rig.scanQrCode("newcomer", &error);
        QVERIFY2(!m_link.isEmpty(), qPrintable(error));
        QCOMPARE(ui.textOf("qrImage"), m_link);
        QVERIFY2(QRegularExpression("^velmoran://qr-login\\?token=[A-Za-z0-9\\-_]+$").match(m_link).hasMatch(),
                 qPrintable(m_link));
        E2E_OK(ui.request({{"cmd", "wait"}, {"objectName", "countdownText"}, {"contains", "Код действует"},
                           {"timeoutMs", 3000}}));
    }

    void signedInComputerConfirmsAndTheNewOneIsIn() {
        REQUIRE_STEP(!m_link.isEmpty(), {QStringLiteral("owner")});
        AutomationClient &owner = m_rig.app("owner")->ui();
        QString error;
        QVERIFY2(m_rig.openLink("owner", m_link, &error), qPrintable(error));
        E2E_OK(owner.waitRoute("/qr-confirm/" + m_link.section('=', 1), 5000));
        E2E_OK(owner.waitText("Разрешить вход?", 5000));
        E2E_OK(owner.clickName("approveButton"));
        E2E_OK(owner.waitText("Устройство добавлено!", 10000));
        E2E_OK(owner.waitContains("получило доступ к вашему аккаунту."));

        AutomationClient &newcomer = m_rig.app("newcomer")->ui();
        // The new computer polls every 2 s.
        E2E_OK(newcomer.waitRoute("/", 15000));
        E2E_OK(newcomer.waitNamedText("planName", "Free", 5000));

        E2E_OK(owner.clickName("doneButton"));
        E2E_OK(owner.waitRoute("/", 5000));
        // Both computers are now devices of the owner's account.
        const QString failure = openTab(owner, 2);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(owner.waitNamedText("limitLine", "Можно добавить 5. Добавлено: 2", 10000));
    }

private:
    QString m_link;
};

QTEST_GUILESS_MAIN(TestJourneyQrSignIn)
#include "test_journey_qr_sign_in.moc"
