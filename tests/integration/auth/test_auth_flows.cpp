/*
 * Drives whole sign-in flows through the screen controllers against a backend process started once
 * for all tests. Each test builds its own AuthRig, types codes read from the backend's outbox, and
 * waits with QTRY macros until the asynchronous state settles. The flows cover code sign-in, a
 * wrong code, the device-limit dialog, QR sign-in confirmed from a second rig, binding an email
 * and registration. Because the backend state persists between tests, each test uses its own
 * account email.
 */
#include "auth_rig.h"
#include "backend_fixture.h"

#include "features/auth/bind_email_controller.h"
#include "features/auth/device_limit_controller.h"
#include "features/auth/login_controller.h"
#include "features/auth/qr_confirm_controller.h"
#include "features/auth/qr_login_controller.h"
#include "features/auth/register_controller.h"

#include "core/utils/device_identity.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmoran;
using testing::AuthRig;
using testing::awaitTask;

// Whole sign-in flows through the screens' controllers against the stand-in backend.
class TestAuthFlows final : public QObject {
    Q_OBJECT

private:
    // Started once in `initTestCase` and shared, so accounts and devices from earlier tests
    // remain.
    tests::BackendProcess m_backend;

    // Sends a code from the login controller and types what the outbox holds.
    void typeCodeFromOutbox(LoginController &login, const QString &email) {
        login.setEmail(email);
        login.sendCode();
        // Fails the calling test if the code is not sent within 5 s; the outbox is only read after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(login.codeSent(), 5000);
        QVERIFY(login.errorText().isEmpty());
        login.setCode(m_backend.outboxCode(email));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_backend.start()); }

    void newUserSignsInByCode() {
        AuthRig rig(m_backend.baseUrl());
        LoginController login(rig.context());
        // Spaces around the email must be trimmed before sending, as `sentTo` shows.
        typeCodeFromOutbox(login, QStringLiteral("  first.user@example.test "));
        QCOMPARE(login.sentTo(), QStringLiteral("first.user@example.test"));
        login.submitCode();
        QTRY_VERIFY_WITH_TIMEOUT(rig.auth.state().signedIn(), 5000);
        QCOMPARE(rig.auth.state().user()->email(), QStringLiteral("first.user@example.test"));
        QVERIFY(rig.auth.state().hasSubscription());
        // The stored token opens the profile, as the next start will do.
        const auto profile = awaitTask(rig.api.getProfile());
        QVERIFY(profile.ok());
        QVERIFY(rig.profileCache()->contains(QStringLiteral("first.user@example.test")));
    }

    void wrongCodeShowsTheBackendsText() {
        AuthRig rig(m_backend.baseUrl());
        LoginController login(rig.context());
        typeCodeFromOutbox(login, QStringLiteral("typo@example.test"));
        const QString right = login.code();
        // Picks whichever of the two codes differs from the right one, so the submission is always
        // wrong.
        login.setCode(right == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        login.submitCode();
        QTRY_VERIFY_WITH_TIMEOUT(!login.busy(), 5000);
        // The backend's own message, shown as it was sent.
        QCOMPARE(login.errorText(), QStringLiteral("Неверный код"));
        QCOMPARE(login.code().size(), 6);
        QVERIFY(!rig.auth.state().signedIn());
        // The refused code must not be counted as a run of 401 answers.
        QCOMPARE(rig.api.consecutive401Count(), 0);
    }

    void deviceLimitRoundTrip() {
        const QString email = QStringLiteral("full.house@example.test");
        // Fill every slot from other installations.
        int others = 0;
        // Signs in fresh installations until the first refusal, at most 20 tries; a refusal must
        // be the device-limit error.
        for (; others < 20; ++others) {
            const auto answer = m_backend.signInWithCode(email, DeviceIdentity::newIdentifier());
            if (answer.status != 200) {
                QVERIFY2(answer.error().startsWith("DEVICE_LIMIT_REACHED"), qPrintable(answer.error()));
                break;
            }
        }
        // The limit must be reached within 20 and only after at least one device was added.
        QVERIFY(others > 0 && others < 20);

        AuthRig rig(m_backend.baseUrl());
        LoginController login(rig.context());
        typeCodeFromOutbox(login, email);
        const QString code = login.code();
        login.submitCode();
        QTRY_VERIFY_WITH_TIMEOUT(login.deviceLimitOpen(), 5000);
        // The limit keeps the typed code pending so the dialog can reuse it.
        QCOMPARE(login.pendingCode(), code);
        QVERIFY(login.errorText().isEmpty());

        DeviceLimitController dialog(rig.context());
        dialog.setEmail(login.pendingEmail());
        dialog.setCode(login.pendingCode());
        // Forwarding the deletion lets the login controller resubmit the pending code.
        connect(&dialog, &DeviceLimitController::deviceDeleted, &login, &LoginController::deviceDeleted);
        dialog.loadDevices();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.loading(), 5000);
        QCOMPARE(dialog.errorText(), QString());
        QCOMPARE(dialog.devices().size(), others);
        const QVariantMap first = dialog.devices().first().toMap();
        QCOMPARE(first.value("name").toString(), QStringLiteral("Test Device"));
        QCOMPARE(first.value("icon").toString(), QStringLiteral("📟"));
        QVERIFY(!first.value("lastSeen").toString().isEmpty());

        // Deleting one checks the same code again, which now signs in.
        dialog.deleteDevice(first.value("id").toString());
        QTRY_VERIFY_WITH_TIMEOUT(rig.auth.state().signedIn(), 5000);
        QCOMPARE(rig.auth.state().user()->email(), email);
        QCOMPARE(login.code(), code);
        QVERIFY(!login.deviceLimitOpen());
    }

    void qrSignInConfirmedFromAnotherDevice() {
        // The signed-in device.
        AuthRig owner(m_backend.baseUrl(), QStringLiteral("Owner Laptop"));
        const QString token = m_backend.tokenFor(QStringLiteral("qr.owner@example.test"), owner.deviceId());
        QVERIFY(!token.isEmpty());
        QVERIFY(awaitTask(owner.storage.saveToken(token)).ok());

        // The new device shows its code.
        AuthRig fresh(m_backend.baseUrl(), QStringLiteral("Новый ноутбук"));
        QrLoginController qr(fresh.context());
        QSignalSpy finished(&qr, &QrLoginController::finished);
        qr.showMyCode();
        QTRY_COMPARE_WITH_TIMEOUT(qr.status(), QStringLiteral("ready"), 5000);
        QCOMPARE(qr.secondsLeft() > 100, true);

        // The owner opens the link from the code.
        const QUrl link(qr.link());
        QCOMPARE(link.scheme(), QStringLiteral("velmoran"));
        const QString qrToken = QUrlQuery(link).queryItemValue(QStringLiteral("token"));
        QrConfirmController confirm(owner.context());
        confirm.setToken(qrToken);
        confirm.confirm();
        QTRY_VERIFY_WITH_TIMEOUT(!confirm.loading(), 5000);
        QCOMPARE(confirm.errorText(), QString());
        // The header carries the name made safe for a header: Cyrillic letters become "?".
        QCOMPARE(confirm.message(), QStringLiteral("????? ??????? получило доступ к вашему аккаунту."));
        QVERIFY(confirm.subscriptionLine().startsWith(QStringLiteral("Подписка: ")));

        // The new device finishes only after the owner's confirmation.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QVERIFY(fresh.auth.state().signedIn());
        QCOMPARE(fresh.auth.state().user()->email(), QStringLiteral("qr.owner@example.test"));

        // A second confirmation of the same code is refused with the backend's text.
        QrConfirmController again(owner.context());
        again.setToken(qrToken);
        again.confirm();
        QTRY_VERIFY_WITH_TIMEOUT(!again.loading(), 5000);
        QVERIFY(!again.confirmed());
        QCOMPARE(again.errorText(), QStringLiteral("QR-код уже подтверждён"));
    }

    void bindEmailToSignedInAccount() {
        AuthRig rig(m_backend.baseUrl());
        const QString token = m_backend.tokenFor(QStringLiteral("binder@example.test"), rig.deviceId());
        QVERIFY(awaitTask(rig.storage.saveToken(token)).ok());
        // Auto-login needs the token saved just above.
        QVERIFY(awaitTask(rig.auth.tryAutoLogin()));

        BindEmailController binding(rig.context());
        QSignalSpy bound(&binding, &BindEmailController::bound);
        binding.setEmail(QStringLiteral(" second@example.test "));
        binding.mainAction();
        QTRY_VERIFY_WITH_TIMEOUT(binding.codeSent(), 5000);
        binding.setCode(m_backend.outboxCode(QStringLiteral("second@example.test")));
        binding.mainAction();
        QTRY_COMPARE_WITH_TIMEOUT(bound.count(), 1, 5000);
        QCOMPARE(rig.auth.state().user()->email(), QStringLiteral("second@example.test"));
    }

    void registrationSignsIn() {
        AuthRig rig(m_backend.baseUrl());
        RegisterController form(rig.context());
        QSignalSpy registered(&form, &RegisterController::registered);
        form.submit(QStringLiteral(" Анна "), QStringLiteral(" anna@example.test "),
                    QStringLiteral("correct horse 1"), true);
        // Registration gets a longer wait than the other flows.
        QTRY_COMPARE_WITH_TIMEOUT(registered.count(), 1, 10000);
        QCOMPARE(rig.auth.state().user()->email(), QStringLiteral("anna@example.test"));
    }
};

QTEST_GUILESS_MAIN(TestAuthFlows)
#include "test_auth_flows.moc"
