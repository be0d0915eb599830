/*
 * Drives the email sign-in, device-limit, registration and email-binding controllers against a
 * local scripted HTTP server, checking both what each controller exposes and what requests reach
 * the server. Each test gets a fresh ScriptServer and an AuthRig built on its base URL, and
 * cleanup destroys the rig before the server. Replies are queued on the server before the action
 * that triggers a request, and the server records every request. Tests therefore compare request
 * counts, paths, methods and decoded JSON bodies. Data-driven tests pair a *_data table with a
 * same-named slot that fetches each column.
 */
#include "auth_rig.h"
#include "script_server.h"

#include "features/auth/bind_email_controller.h"
#include "features/auth/device_limit_controller.h"
#include "features/auth/login_controller.h"
#include "features/auth/register_controller.h"

#include "core/utils/callback_awaiter.h"
#include "core/utils/device_identity.h"
#include "core/utils/json_decoder.h"
#include "core/storage/preferences.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace velmoran;
using testing::AuthRig;
using testing::ScriptServer;
using testing::awaitTask;

namespace {

// A complete successful verify-code answer carrying a token, a user and an active subscription. It
// is reused wherever the session must accept a sign-in: direct verification, the retry after a
// device deletion, and registration.
const QByteArray signInResult =
    R"({"data":{"token":"session-1","user":{"id":"u1","email":"a@b.ru","vlessUuid":"v1"},"subscription":{"isActive":true,"endDate":"2030-01-01T00:00:00Z","planName":"Premium","daysLeft":100}}})";

// Parses a recorded request body as JSON and returns the top-level map. value() assumes the parse
// succeeded, so this is only called on requests that send a JSON body.
QVariantMap bodyOf(const ScriptServer::Request &request) {
    return JsonDecoder::decode(request.body).value().toMap();
}

// How the scripted server answers one request, by name, for data tables.
ScriptServer::Reply replyFor(const QString &kind, int status = 200, const QByteArray &body = {}) {
    // The kind "hang" yields a reply that never arrives, which drives the controller into its own
    // timeout path. Any other kind, such as "answer", becomes a plain JSON reply with the given
    // status and body.
    if (kind == "hang") {
        return ScriptServer::behaving(ScriptServer::Behaviour::NeverAnswer);
    }
    return ScriptServer::json(status, body);
}

// A loopback port nobody listens on: connections are refused at once.
QString refusingUrl() {
    // Listening without a port lets the system pick a free loopback port. Closing the probe
    // straight away leaves that port with no listener, so the controller's connection fails
    // quickly instead of waiting for a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// A device-identifier source that never finishes. The lambda ignores its Complete handle, so
// nothing ever resumes the awaiter, and the controller has to give up on it by itself.
QCoro::Task<Result<QString>> silentStore() {
    CallbackAwaiter<Result<QString>> never([](CallbackAwaiter<Result<QString>>::Complete) {});
    co_return co_await never;
}

} // namespace

class TestLoginController final : public QObject {
    Q_OBJECT

private:
    // Created with this test object as parent but deleted explicitly in cleanup, so every test
    // starts with a new listener, an empty reply queue and an empty request log.
    ScriptServer *m_server = nullptr;
    // Rebuilt for every test. A few tests replace it with a rig aimed at a refusing port.
    std::unique_ptr<AuthRig> m_rig;

    // A login controller whose code has been sent to a@b.ru.
    std::unique_ptr<LoginController> codeSentController() {
        // Queues a single success reply, sends the code, waits until codeSent is true, and then
        // clears the log. After that, a caller's request counts start from zero and include only
        // its own traffic.
        auto login = std::make_unique<LoginController>(m_rig->context());
        login->setEmail(QStringLiteral("a@b.ru"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":null})"));
        login->sendCode();
        // QTRY_VERIFY returns from the enclosing function when it fails. Wrapping it in an
        // immediately invoked lambda that returns void lets it be used inside a function that
        // returns a pointer.
        [&] { QTRY_VERIFY(login->codeSent()); }();
        m_server->clear();
        return login;
    }

private Q_SLOTS:
    void init() {
        // A new listener for each test. The rig takes the server's URL, so every controller built
        // from m_rig->context() talks to this server.
        m_server = new ScriptServer(this);
        QVERIFY(m_server->listen());
        m_rig = std::make_unique<AuthRig>(m_server->baseUrl());
    }

    void cleanup() {
        // The rig is released first so nothing it owns is still attached to the server when the
        // server is deleted.
        m_rig.reset();
        delete m_server;
        m_server = nullptr;
    }

    // Rows with an empty sentEmail must be rejected locally. The validator rejects a one-letter
    // domain ending and non-Latin letters, and it trims surrounding spaces and tabs before
    // sending. Statuses 429 and 500 both produce the same generic send failure, so the backend's
    // error member is never shown. A hang and a refused connection both produce the connectivity
    // message.
    void sendCode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentEmail"); // empty: nothing may be sent
        QTest::addColumn<QString>("error");

        QTest::newRow("blank") << "   " << "" << 0 << "" << "Введите email";
        QTest::newRow("no at sign") << "user.example.com" << "" << 0 << "" << "Введите корректный email";
        QTest::newRow("one-letter domain end") << "a@b.c" << "" << 0 << "" << "Введите корректный email";
        QTest::newRow("non-latin letters") << "имя@почта.рф" << "" << 0 << "" << "Введите корректный email";
        QTest::newRow("accepted and trimmed") << "  a.b+c@mail.example.ru \t" << "answer" << 200
                                              << "a.b+c@mail.example.ru" << "";
        QTest::newRow("backend refuses") << "a@b.ru" << "answer" << 429 << "a@b.ru"
                                         << "Ошибка отправки кода. Попробуйте снова";
        QTest::newRow("backend fails") << "a@b.ru" << "answer" << 500 << "a@b.ru"
                                       << "Ошибка отправки кода. Попробуйте снова";
        QTest::newRow("no answer within the bound") << "a@b.ru" << "hang" << 0 << "a@b.ru"
                                                    << "Проверьте подключение к интернету и повторите";
        QTest::newRow("connection refused") << "a@b.ru" << "refused" << 0 << "a@b.ru"
                                            << "Проверьте подключение к интернету и повторите";
    }

    // Only two reply setups touch the server. The "refused" row swaps in a rig aimed at a dead
    // port. Every other non-empty reply is queued with a body whose error member, by the table, is
    // never displayed.
    void sendCode() {
        QFETCH(QString, typed);
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, sentEmail);
        QFETCH(QString, error);
        if (reply == "refused") {
            m_rig = std::make_unique<AuthRig>(refusingUrl());
        } else if (!reply.isEmpty()) {
            m_server->enqueue(replyFor(reply, status, R"({"error":"Слишком много запросов"})"));
        }
        LoginController login(m_rig->context());
        login.setEmail(typed);
        login.sendCode();
        // Local rejection must be synchronous: right after sendCode returns, busy is already false
        // and the error is set. The 50 ms pause gives any stray request time to arrive before
        // asserting that none did.
        if (sentEmail.isEmpty()) {
            QVERIFY(!login.busy());
            QCOMPARE(login.errorText(), error);
            QTest::qWait(50);
            QVERIFY(m_server->requests().isEmpty());
            return;
        }
        // A valid address sets busy before sendCode returns. The 3000 ms bound also covers the
        // "hang" row, which ends only when the controller stops waiting.
        QVERIFY(login.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!login.busy(), 3000);
        QCOMPARE(login.errorText(), error);
        QCOMPARE(login.codeSent(), error.isEmpty());
        // The resend wait starts at 30 seconds, as the countdown test shows. A value above 20 just
        // after success proves the wait began, and a failure leaves the value below that.
        QCOMPARE(login.resendSeconds() > 20, error.isEmpty()); // the wait started, or not at all
        // Against the refusing port, nothing ever reaches the scripted server, so the request
        // checks would see an empty log.
        if (reply == "refused") {
            return;
        }
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, QByteArray("/api/auth/send-code"));
        QCOMPARE(bodyOf(m_server->requests().first()).value("email").toString(), sentEmail);
        if (error.isEmpty()) {
            QCOMPARE(login.sentTo(), sentEmail);
        }
    }

    // Records every resendChanged value together with its label. The comparison expects exactly
    // one emission per value from 30 down to 0, so a tick that is skipped or repeated fails the
    // list match. Index i holds 30 - i, so index 29 is the value 1, and the final 0 switches the
    // label to the send-again text.
    void resendCountdownRunsDownThenOffersANewCode() {
        auto login = std::make_unique<LoginController>(m_rig->context());
        QList<int> seen;
        QStringList labels;
        connect(login.get(), &LoginController::resendChanged, this, [&] {
            seen.append(login->resendSeconds());
            labels.append(login->resendLabel());
        });
        login->setEmail(QStringLiteral("a@b.ru"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":null})"));
        login->sendCode();
        QTRY_VERIFY(login->codeSent());
        m_server->clear();
        QTRY_VERIFY_WITH_TIMEOUT(login->canResend(), 3000);
        QList<int> expected;
        for (int s = 30; s >= 0; --s) {
            expected.append(s);
        }
        QCOMPARE(seen, expected);
        QCOMPARE(labels.first(), QStringLiteral("Повторить через 30с"));
        QCOMPARE(labels.at(29), QStringLiteral("Повторить через 1с"));
        QCOMPARE(labels.last(), QStringLiteral("Отправить снова"));

        // Resending clears the code and starts the wait again.
        login->setCode(QStringLiteral("123"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":null})"));
        const qsizetype before = seen.size();
        // Only values emitted after the resend are searched. Finding 30 among them proves that the
        // wait restarted, and does not just match the first countdown's opening value.
        login->resend();
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTRY_VERIFY(seen.mid(before).contains(30));
        QCOMPARE(login->code(), QString());
        // A resend during the wait is refused.
        login->resend();
        QTest::qWait(40);
        QCOMPARE(m_server->requests().size(), 1);

        // changeEmail leaves the code step and stops the countdown. The 60 ms pause afterwards
        // shows that no later tick pushes the value back above zero.
        login->changeEmail();
        QVERIFY(!login->codeSent());
        QCOMPARE(login->resendSeconds(), 0);
        QCOMPARE(login->resendLabel(), QStringLiteral("Отправить снова"));
        QTest::qWait(60);
        QCOMPARE(login->resendSeconds(), 0); // the timer is gone, not just reset
    }

    // The length is checked after trimming, and the content is not checked, so six letters are
    // still sent. A backend error member is shown as given, including the DEVICE_REMOVED marker,
    // and a numeric member is shown as its text. A missing body or a 200 without a token falls
    // back to the generic wrong-code text. DEVICE_LIMIT_REACHED, with or without a count, opens
    // the device-limit dialog and leaves the error empty.
    void verifyCode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentCode"); // empty: nothing may be sent
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("deviceLimit");

        QTest::newRow("five characters") << "12345" << "" << 0 << QByteArray() << "" << "Введите 6-значный код" << false;
        QTest::newRow("seven characters") << "1234567" << "" << 0 << QByteArray() << "" << "Введите 6-значный код" << false;
        QTest::newRow("blanks around six") << " 123456 " << "answer" << 401
                                           << QByteArray(R"({"error":"Неверный или просроченный код"})")
                                           << "123456" << "Неверный или просроченный код" << false;
        QTest::newRow("six letters are sent") << "abcdef" << "answer" << 400
                                              << QByteArray(R"({"error":"Код должен состоять из цифр"})")
                                              << "abcdef" << "Код должен состоять из цифр" << false;
        QTest::newRow("device removed shown as sent") << "123456" << "answer" << 403
                                                      << QByteArray(R"({"error":"DEVICE_REMOVED"})")
                                                      << "123456" << "DEVICE_REMOVED" << false;
        QTest::newRow("error member not a text") << "123456" << "answer" << 400
                                                 << QByteArray(R"({"error":42})") << "123456" << "42" << false;
        QTest::newRow("no body") << "123456" << "answer" << 400 << QByteArray() << "123456"
                                 << "Неверный код" << false;
        QTest::newRow("success without token") << "123456" << "answer" << 200
                                               << QByteArray(R"({"data":{"user":{"id":"u1"}}})")
                                               << "123456" << "Неверный код" << false;
        QTest::newRow("device limit") << "123456" << "answer" << 403
                                      << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED:3"})") << "123456"
                                      << "" << true;
    }

    void verifyCode() {
        QFETCH(QString, typed);
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentCode);
        QFETCH(QString, error);
        QFETCH(bool, deviceLimit);
        // Starts from a controller that is already on the code step for the test email, with an
        // empty request log.
        auto login = codeSentController();
        if (!reply.isEmpty()) {
            m_server->enqueue(replyFor(reply, status, body));
        }
        QSignalSpy changes(login.get(), &LoginController::changed);
        login->setCode(typed);
        login->submitCode();
        // A locally rejected code keeps the controller on the code step and sends nothing.
        if (sentCode.isEmpty()) {
            QVERIFY(!login->busy());
            QCOMPARE(login->errorText(), error);
            QVERIFY(login->codeSent()); // the step stays
            QTest::qWait(50);
            QVERIFY(m_server->requests().isEmpty());
            return;
        }
        // busy and verifying are both raised together while the request is in flight. On every
        // outcome in this table, both clear once the answer is handled.
        QVERIFY(login->busy());
        QVERIFY(login->verifying());
        QTRY_VERIFY_WITH_TIMEOUT(!login->busy(), 3000);
        QVERIFY(!login->verifying());
        QCOMPARE(login->errorText(), error);
        // Only the device-limit outcome keeps the pending email and code, which lets the dialog
        // reuse them. Every other outcome leaves both empty.
        QCOMPARE(login->deviceLimitOpen(), deviceLimit);
        QCOMPARE(login->pendingCode(), deviceLimit ? sentCode : QString());
        QCOMPARE(login->pendingEmail(), deviceLimit ? QStringLiteral("a@b.ru") : QString());
        QCOMPARE(login->code(), typed); // a refused code stays typed
        QCOMPARE(m_server->requests().size(), 1);
        const auto request = m_server->requests().first();
        QCOMPARE(request.path, QByteArray("/api/auth/verify-code"));
        const QVariantMap sent = bodyOf(request);
        QCOMPARE(sent.value("email").toString(), QStringLiteral("a@b.ru"));
        QCOMPARE(sent.value("code").toString(), sentCode);
        const QVariantMap device = sent.value("device").toMap();
        // The device name and platform come from the rig's context. deviceId must equal the
        // identifier the rig has stored.
        QCOMPARE(device.value("name").toString(), QStringLiteral("Unknown Device"));
        QCOMPARE(device.value("platform").toString(), QStringLiteral("macos"));
        QCOMPARE(device.value("deviceId").toString(), m_rig->deviceId());
        // The sign-in request neither counts a 401 nor leaves the switch raised.
        QVERIFY(!m_rig->api.suppress401());
        QCOMPARE(m_rig->api.consecutive401Count(), 0);
        QVERIFY(!m_rig->auth.state().signedIn());
    }

    // Calls submitCode with no prior sendCode. When the connection is refused, verification shows
    // the generic wrong-code text rather than the connectivity message that sendCode shows. The
    // flag that suppresses 401 handling must still be lowered after the failure.
    void verifyCodeUnreachableBackend() {
        m_rig = std::make_unique<AuthRig>(refusingUrl());
        LoginController login(m_rig->context());
        login.setEmail(QStringLiteral("a@b.ru"));
        login.setCode(QStringLiteral("123456"));
        login.submitCode();
        QTRY_VERIFY(!login.busy());
        QCOMPARE(login.errorText(), QStringLiteral("Неверный код"));
        QVERIFY(!m_rig->api.suppress401());
    }

    // On success the session stores the token, caches the profile as JSON and starts the
    // heartbeat. The controller stays busy and verifying with no error, because it does not reset
    // itself after a sign-in.
    void verifyCodeSuccessKeepsSessionAndStaysBusy() {
        auto login = codeSentController();
        m_server->enqueue(ScriptServer::json(200, signInResult));
        login->setCode(QStringLiteral("654321"));
        login->submitCode();
        QTRY_VERIFY(m_rig->auth.state().signedIn());
        QCOMPARE(m_rig->token(), std::optional<QString>(QStringLiteral("session-1")));
        const QVariantMap cached = JsonDecoder::decode(m_rig->profileCache()->toUtf8()).value().toMap();
        QCOMPARE(cached.value("email").toString(), QStringLiteral("a@b.ru"));
        QCOMPARE(cached.value("subscription").toMap().value("planName").toString(),
                 QStringLiteral("Premium"));
        QVERIFY(m_rig->auth.heartbeatRunning());
        // The router takes the screen away; until then it stays busy.
        QVERIFY(login->busy());
        QVERIFY(login->verifying());
        QCOMPARE(login->errorText(), QString());
    }

    // The session cannot read a user that has only a name. That refusal must end busy and
    // verifying, set the generic error and leave the app signed out, which is the reverse of the
    // success case.
    void verifyCodeRefusedBySessionDoesNotStayBusy() {
        auto login = codeSentController();
        // A sign-in result whose user the session cannot read.
        m_server->enqueue(ScriptServer::json(200, R"({"data":{"token":"t","user":{"name":"x"}}})"));
        login->setCode(QStringLiteral("654321"));
        login->submitCode();
        QTRY_VERIFY_WITH_TIMEOUT(!login->busy(), 3000);
        QVERIFY(!login->verifying());
        QCOMPARE(login->errorText(), QStringLiteral("Произошла ошибка. Попробуйте снова."));
        QVERIFY(!m_rig->auth.state().signedIn());
    }

    // The identifier source never completes, yet the request still goes out after at least 190 ms.
    // This shows the controller waits a bounded time and then sends a freshly generated value that
    // passes DeviceIdentity::isIdentifier.
    void silentDeviceStoreUsesOneOffIdentifier() {
        AuthContext context = m_rig->context();
        context.deviceId = [] { return silentStore(); };
        LoginController login(context);
        login.setEmail(QStringLiteral("a@b.ru"));
        login.setCode(QStringLiteral("123456"));
        m_server->enqueue(ScriptServer::json(401, R"({"error":"Неверный код"})"));
        QElapsedTimer clock;
        clock.start();
        login.submitCode();
        QTRY_COMPARE(m_server->requests().size(), 1);
        QVERIFY(clock.elapsed() >= 190);
        const QString sentId = bodyOf(m_server->requests().first())
                                   .value("device").toMap().value("deviceId").toString();
        QVERIFY(DeviceIdentity::isIdentifier(sentId));
        // Not kept: the installation's own identifier is still unset.
        QVERIFY(Preferences(m_rig->preferences).deviceId() != std::optional<QString>(sentId));
        QTRY_VERIFY(!login.busy());
    }

    void secondCheckWhileOneRunsIsRefused() {
        auto login = codeSentController();
        // The reply is delayed by 150 ms, so the second verifyCode call lands while the first is
        // still in flight. Only one request may reach the server.
        m_server->enqueue(ScriptServer::Reply{400, R"({"error":"X"})", ScriptServer::Behaviour::Answer, 150});
        login->setCode(QStringLiteral("123456"));
        login->verifyCode();
        login->verifyCode();
        QTRY_VERIFY(!login->busy());
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 1);
    }

    // Request 0 is the verify that hits the device limit. The dialog then previews the devices
    // with POST and deletes one with DELETE, using the pending email and code. Its deviceDeleted
    // signal makes the login controller resubmit the same code as request 3. That request
    // succeeds, closes the dialog and clears the pending state.
    void deviceLimitRoundTripChecksTheSameCodeAgain() {
        auto login = codeSentController();
        m_server->enqueue(ScriptServer::json(403, R"({"error":"DEVICE_LIMIT_REACHED"})"));
        login->setCode(QStringLiteral("777777"));
        login->submitCode();
        QTRY_VERIFY(login->deviceLimitOpen());

        // The dialog lists and deletes with the pending credentials.
        DeviceLimitController dialog(m_rig->context());
        dialog.setEmail(login->pendingEmail());
        dialog.setCode(login->pendingCode());
        // This connection is what turns a deletion into a second verify-code request. Without it,
        // the sign-in never happens.
        QObject::connect(&dialog, &DeviceLimitController::deviceDeleted, login.get(),
                         &LoginController::deviceDeleted);
        m_server->enqueue(ScriptServer::json(
            200, R"({"data":{"devices":[{"id":"d1","name":"Old","platform":"ios","lastSeen":"2026-01-02T03:04:05Z"},{"id":"d2"}]}})"));
        dialog.loadDevices();
        QTRY_VERIFY(!dialog.loading());
        QCOMPARE(dialog.devices().size(), 2);
        // The two replies are used in order: the first answers the DELETE and the second answers
        // the resubmitted verify-code.
        m_server->enqueue(ScriptServer::json(200, R"({"data":null})"));
        m_server->enqueue(ScriptServer::json(200, signInResult));
        dialog.deleteDevice(QStringLiteral("d1"));
        QTRY_VERIFY(m_rig->auth.state().signedIn());
        QVERIFY(!login->deviceLimitOpen());
        QCOMPARE(login->pendingCode(), QString());

        const auto &requests = m_server->requests();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests.at(1).method, QByteArray("POST"));
        QCOMPARE(requests.at(1).path, QByteArray("/api/auth/devices-preview"));
        QCOMPARE(bodyOf(requests.at(1)), (QVariantMap{{"email", "a@b.ru"}, {"code", "777777"}}));
        QCOMPARE(requests.at(2).method, QByteArray("DELETE"));
        QCOMPARE(bodyOf(requests.at(2)),
                 (QVariantMap{{"email", "a@b.ru"}, {"code", "777777"}, {"deviceId", "d1"}}));
        QCOMPARE(requests.at(3).path, QByteArray("/api/auth/verify-code"));
        QCOMPARE(bodyOf(requests.at(3)).value("code").toString(), QStringLiteral("777777"));
    }

    void deviceLimitCancelledClearsPending() {
        auto login = codeSentController();
        m_server->enqueue(ScriptServer::json(403, R"({"error":"DEVICE_LIMIT_REACHED:2"})"));
        login->setCode(QStringLiteral("777777"));
        login->submitCode();
        QTRY_VERIFY(login->deviceLimitOpen());
        // Cancelling closes the dialog, clears busy and the pending credentials, and sends nothing
        // further. Only the original verify-code stays in the log.
        login->deviceLimitCancelled();
        QVERIFY(!login->deviceLimitOpen());
        QVERIFY(!login->busy());
        QCOMPARE(login->pendingEmail(), QString());
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 1);
    }

    void platformIcon_data() {
        // Matching is case-sensitive. An unknown or missing platform gets the same icon as macos.
        QTest::addColumn<QVariant>("platform");
        QTest::addColumn<QString>("icon");
        QTest::newRow("android") << QVariant("android") << "📱";
        QTest::newRow("ios") << QVariant("ios") << "🍎";
        QTest::newRow("windows") << QVariant("windows") << "💻";
        QTest::newRow("macos") << QVariant("macos") << "📟";
        QTest::newRow("case differs") << QVariant("Android") << "📟";
        QTest::newRow("absent") << QVariant() << "📟";
    }

    void platformIcon() {
        QFETCH(QVariant, platform);
        QFETCH(QString, icon);
        QCOMPARE(DeviceLimitController::platformIcon(platform), icon);
    }

    // The test runs with TZ=Asia/Yekaterinburg (UTC+5 all year).
    void formatDate_data() {
        // Times are shown as day.month hour:minute in local time with no year. For example, 04:07
        // UTC plus five hours becomes 09:07. A +03:00 time of 09:07:59 is 06:07 UTC and shows as
        // 11:07, with the seconds truncated. A late-evening UTC time can move the shown day and
        // month to the next day. A value without a zone is read as local time and shown unchanged.
        // Absent, null or unparseable values give an empty string.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC to local") << QVariant("2026-03-05T04:07:00Z") << "05.03 09:07";
        QTest::newRow("fraction and offset") << QVariant("2026-03-05T09:07:59.123+03:00") << "05.03 11:07";
        QTest::newRow("across the new year, no year") << QVariant("2026-12-31T20:30:00Z") << "01.01 01:30";
        QTest::newRow("local without zone") << QVariant("2026-07-01T00:05:00") << "01.07 00:05";
        QTest::newRow("absent") << QVariant() << "";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "";
        QTest::newRow("not a date") << QVariant("yesterday") << "";
    }

    void formatDate() {
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QCOMPARE(DeviceLimitController::formatDate(value), shown);
    }

    void deviceListRows_data() {
        // Each row is reduced to its id, name, icon and formatted lastSeen. A missing name becomes
        // a default label and a missing lastSeen becomes empty. An answer without a devices member
        // gives an empty list and no error. A 401 gives an empty list plus the load-failure text.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantList>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("rows with gaps") << QByteArray(R"({"data":{"devices":[{"id":"d1","name":"Pixel","platform":"android","lastSeen":"2026-03-05T04:07:00Z"},{"id":"d2","platform":"macos"}]}})")
                                        << 200
                                        << QVariantList{QVariantMap{{"id", "d1"}, {"name", "Pixel"}, {"icon", "📱"}, {"lastSeen", "05.03 09:07"}},
                                                        QVariantMap{{"id", "d2"}, {"name", "Устройство"}, {"icon", "📟"}, {"lastSeen", ""}}}
                                        << "";
        QTest::newRow("no devices member") << QByteArray(R"({"data":{}})") << 200 << QVariantList() << "";
        QTest::newRow("refused") << QByteArray(R"({"error":"Неверный код"})") << 401 << QVariantList()
                                 << "Не удалось загрузить устройства";
    }

    void deviceListRows() {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QVariantList, rows);
        QFETCH(QString, error);
        m_server->enqueue(ScriptServer::json(status, answer));
        DeviceLimitController dialog(m_rig->context());
        // A new dialog already reports loading before loadDevices is called.
        QVERIFY(dialog.loading());
        dialog.loadDevices();
        QTRY_VERIFY(!dialog.loading());
        QCOMPARE(dialog.devices(), rows);
        QCOMPARE(dialog.errorText(), error);
    }

    void failedDeletionIsSilent() {
        // While a deletion is in flight, the dialog exposes deleting and the target id. A 404 then
        // ends the deletion with the list untouched, no error text and no deviceDeleted signal.
        m_server->enqueue(ScriptServer::json(200, R"({"data":{"devices":[{"id":"d1"},{"id":"d2"}]}})"));
        DeviceLimitController dialog(m_rig->context());
        dialog.loadDevices();
        QTRY_VERIFY(!dialog.loading());
        QSignalSpy deleted(&dialog, &DeviceLimitController::deviceDeleted);
        m_server->enqueue(ScriptServer::json(404, R"({"error":"Устройство не найдено"})"));
        dialog.deleteDevice(QStringLiteral("d2"));
        QVERIFY(dialog.deleting());
        QCOMPARE(dialog.deletingId(), QStringLiteral("d2"));
        QTRY_VERIFY(!dialog.deleting());
        QCOMPARE(dialog.devices().size(), 2);
        QCOMPARE(dialog.errorText(), QString());
        QCOMPARE(deleted.count(), 0);
    }

    void registration_data() {
        // Without consent, the form only emits consentMissing. On success, two replies are queued:
        // a register answer with a first token, then a full sign-in result. A refusal's message
        // surfaces through the auth state's error.
        QTest::addColumn<bool>("consent");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("error");
        QTest::newRow("no consent") << false << 0 << false << "";
        QTest::newRow("accepted") << true << 200 << true << "";
        QTest::newRow("refused") << true << 409 << false << "Пользователь с таким email уже существует";
    }

    void registration() {
        QFETCH(bool, consent);
        QFETCH(int, status);
        QFETCH(bool, registered);
        QFETCH(QString, error);
        RegisterController form(m_rig->context());
        QSignalSpy missing(&form, &RegisterController::consentMissing);
        QSignalSpy done(&form, &RegisterController::registered);
        if (status == 200) {
            m_server->enqueue(ScriptServer::json(200, R"({"data":{"token":"first"}})"));
            m_server->enqueue(ScriptServer::json(200, signInResult));
        } else if (status != 0) {
            m_server->enqueue(ScriptServer::json(status, R"({"error":"Пользователь с таким email уже существует"})"));
        }
        // The name and email are trimmed, but the password keeps its spaces, as the body
        // comparison below shows.
        form.submit(QStringLiteral("  Анна Петрова "), QStringLiteral(" a@b.ru "),
                    QStringLiteral(" pass word "), consent);
        if (!consent) {
            QCOMPARE(missing.count(), 1);
            QTest::qWait(50);
            QVERIFY(m_server->requests().isEmpty());
            return;
        }
        // Wait for the auth state to stop loading before reading the outcome, then wait for the
        // registered signal count.
        QTRY_VERIFY(!m_rig->auth.state().isLoading());
        QTRY_COMPARE(done.count(), registered ? 1 : 0);
        QCOMPARE(m_rig->auth.state().signedIn(), registered);
        QCOMPARE(m_rig->auth.state().error().value_or(QString()), error);
        const QVariantMap sent = bodyOf(m_server->requests().first());
        QCOMPARE(sent, (QVariantMap{{"email", "a@b.ru"}, {"password", " pass word "}, {"name", "Анна Петрова"}}));
    }

    void bindEmailSend_data() {
        // Binding checks only for a blank value, so text without an @ is trimmed and sent. A
        // refusal shows a fixed send-failure text instead of the backend message.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank") << "  " << 0 << "" << "Введите email";
        QTest::newRow("no pattern test here") << " no-at-sign " << 200 << "no-at-sign" << "";
        QTest::newRow("refused") << "a@b.ru" << 409 << "a@b.ru" << "Ошибка отправки кода";
    }

    void bindEmailSend() {
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        if (status != 0) {
            m_server->enqueue(ScriptServer::json(status, R"({"error":"Этот email уже привязан к другому аккаунту"})"));
        }
        BindEmailController binding(m_rig->context());
        binding.setEmail(typed);
        binding.mainAction();
        QTRY_VERIFY(!binding.busy());
        QCOMPARE(binding.errorText(), error);
        QCOMPARE(binding.codeSent(), error.isEmpty());
        QCOMPARE(binding.resendSeconds() > 20, error.isEmpty());
        QTest::qWait(30);
        // The 30 ms pause lets a request that should not exist arrive before the log is counted.
        QCOMPARE(m_server->requests().size(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            QCOMPARE(m_server->requests().first().path, QByteArray("/api/auth/bind-email/send-code"));
            QCOMPARE(bodyOf(m_server->requests().first()).value("email").toString(), sent);
        }
    }

    void bindEmailVerify_data() {
        // A refused code shows the generic wrong-code text instead of the backend's marker, and
        // the code step stays open. On success the controller reloads the session. That reload
        // needs a stored token and a profile reply, and afterwards the user carries the new email.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("bound");
        QTest::newRow("five characters") << "12345" << 0 << "Введите 6-значный код" << false;
        QTest::newRow("refused, code not shown") << "123456" << 400 << "Неверный код" << false;
        QTest::newRow("bound") << "123456" << 200 << "" << true;
    }

    void bindEmailVerify() {
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, bound);
        BindEmailController binding(m_rig->context());
        binding.setEmail(QStringLiteral("new@b.ru"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":null})"));
        binding.sendCode();
        QTRY_VERIFY(binding.codeSent());
        // Clearing the log here makes request 0 the verify call in the success branch.
        m_server->clear();
        QSignalSpy done(&binding, &BindEmailController::bound);
        if (status != 0) {
            m_server->enqueue(ScriptServer::json(status, R"({"error":"CODE_INVALID"})"));
        }
        if (bound) {
            // The session reload that follows: a stored token, then the profile.
            QVERIFY(awaitTask(m_rig->storage.saveToken(QStringLiteral("t"))).ok());
            m_server->enqueue(ScriptServer::json(
                200, R"({"data":{"id":"u1","email":"new@b.ru","vlessUuid":"v","subscription":null}})"));
        }
        binding.setCode(code);
        binding.submitCode();
        if (bound) {
            QTRY_COMPARE(done.count(), 1);
            QCOMPARE(m_rig->auth.state().user()->email(), QStringLiteral("new@b.ru"));
            QCOMPARE(bodyOf(m_server->requests().first()),
                     (QVariantMap{{"email", "new@b.ru"}, {"code", "123456"}}));
            return;
        }
        QTRY_VERIFY(!binding.busy());
        QCOMPARE(binding.errorText(), error);
        QVERIFY(binding.codeSent());
        QCOMPARE(done.count(), 0);
    }
};

// Runs without a GUI application, since nothing in this file draws.
QTEST_GUILESS_MAIN(TestLoginController)
#include "test_login_controller.moc"
