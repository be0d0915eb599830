/*
 * Tests QR sign-in from both sides. The login link is encoded as a QR image, and the image is
 * checked by decoding it with the external zbarimg tool. QrLoginController creates a session,
 * polls its status and counts down its lifetime. QrConfirmController serves the approving device.
 * Each test gets a fresh ScriptServer whose default reply says the code is still waiting, so
 * status polls never run out of answers. Queued replies answer requests in order, and the default
 * covers whatever comes after them.
 */
#include "auth_rig.h"
#include "script_server.h"

#include "core/widgets/qr_code.h"
#include "core/widgets/qr_code_item.h"
#include "features/auth/qr_confirm_controller.h"
#include "features/auth/qr_login_controller.h"

#include "core/utils/json_decoder.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;
using testing::AuthRig;
using testing::ScriptServer;

namespace {

// The profile fetched after a confirmed QR sign-in. Its email is compared with the signed-in user.
const QByteArray profile = R"({"data":{"id":"u7","email":"owner@b.ru","vlessUuid":"v","subscription":null}})";

QByteArray session(const QByteArray &token, const QByteArray &ttlMember = {}) {
    // ttlMember is spliced in right after the token's closing quote, so it must start with a
    // comma. For example, ,"ttl":45 gives {"data":{"token":"tok-1","ttl":45}}.
    return R"({"data":{"token":")" + token + "\"" + ttlMember + "}}";
}

QByteArray status(const QByteArray &value) {
    return R"({"data":{"status":")" + value + R"("}})";
}

// The text zbar reads from an image, or empty when it finds no code.
QString decoded(const QImage &image) {
    // zbarimg reads files, so the image is saved as a PNG in a temporary directory. --raw prints
    // only the payload and -q silences status lines. A failed save or a run longer than ten
    // seconds returns an empty string, and one trailing newline is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(path)) {
        return {};
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(10000)) {
        return {};
    }
    QString text = QString::fromUtf8(zbar.readAllStandardOutput());
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

} // namespace

class TestQrSignIn final : public QObject {
    Q_OBJECT

private:
    ScriptServer *m_server = nullptr;
    std::unique_ptr<AuthRig> m_rig;

    int requestsTo(const QByteArray &path) const {
        // Counts requests by exact path. The query is held separately, so every status poll counts
        // whatever token it carries.
        int count = 0;
        for (const auto &request : m_server->requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

private Q_SLOTS:
    void initTestCase() {
        // Fails the whole run up front, since every decode would otherwise come back empty and
        // each test would fail on its own.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
            QFAIL("zbarimg is missing: install zbar-tools (scripts/setup does)");
        }
    }

    void init() {
        m_server = new ScriptServer(this);
        QVERIFY(m_server->listen());
        // Until a test scripts otherwise, the code is still waiting to be confirmed.
        m_server->setDefaultReply(ScriptServer::json(200, status("waiting")));
        m_rig = std::make_unique<AuthRig>(m_server->baseUrl());
    }

    void cleanup() {
        m_rig.reset();
        delete m_server;
        m_server = nullptr;
    }

    void codeDecodesToTheLink_data() {
        QTest::addColumn<QString>("token");
        // The expected version is the smallest QR version at error-correction level L that holds
        // the link, so it grows with the token length.
        QTest::addColumn<int>("version"); // error correction L picks the smallest that fits
        QTest::newRow("short") << "abc" << 2;
        QTest::newRow("43-character url-safe") << "Zk3_q-8xYt0rB1mN5sPv7wLc9dHe2jUaKf6gRi4oTyQ" << 4;
        QTest::newRow("64 hex") << QString(64, QLatin1Char('f')) << 5;
        QTest::newRow("long") << QString(300, QLatin1Char('x')) << 12;
    }

    void codeDecodesToTheLink() {
        QFETCH(QString, token);
        QFETCH(int, version);
        const QString link = QrLoginController::linkFor(token);
        QCOMPARE(link, QStringLiteral("velmoran://qr-login?token=") + token);
        const auto code = QrCode::encode(link);
        QVERIFY(code.has_value());
        QCOMPARE(code->version(), version);
        // The image is 200 pixels square with a 10-pixel margin, so columns and rows 0 to 9 and
        // 190 to 199 must be white. Pixels (10,10) and (189,10) are the first modules of the
        // top-left and top-right finder patterns.
        const QImage image = code->toImage(200, 10);
        QCOMPARE(image.size(), QSize(200, 200));
        QCOMPARE(decoded(image), link);
        // Black modules on white inside a 10-pixel white margin; the finder corner starts dark.
        for (int i = 0; i < 200; ++i) {
            for (int edge : {0, 9, 190, 199}) {
                QCOMPARE(image.pixelColor(i, edge), QColor(Qt::white));
                QCOMPARE(image.pixelColor(edge, i), QColor(Qt::white));
            }
        }
        QCOMPARE(image.pixelColor(10, 10), QColor(Qt::black));
        QCOMPARE(image.pixelColor(189, 10), QColor(Qt::black));
    }

    void itemDrawsTheSameCode() {
        // An item with no text is invalid. Once it has text at a size of 200 by 200, it must
        // render pixel for pixel the same as QrCode::toImage(200, 10) on the same text.
        QrCodeItem item;
        item.setSize(QSizeF(200, 200));
        QVERIFY(!item.valid());
        item.setText(QrLoginController::linkFor(QStringLiteral("tok-1")));
        QVERIFY(item.valid());
        QCOMPARE(item.toImage(), QrCode::encode(item.text())->toImage(200, 10));
        QCOMPARE(decoded(item.toImage()), item.text());
    }

    void sessionLifetime_data() {
        // ttl counts only when it is a JSON number. A missing ttl or a string value falls back to
        // 120 seconds.
        QTest::addColumn<QByteArray>("ttlMember");
        QTest::addColumn<int>("seconds");
        QTest::newRow("ttl absent") << QByteArray() << 120;
        QTest::newRow("ttl given") << QByteArray(R"(,"ttl":45)") << 45;
        QTest::newRow("ttl not a number") << QByteArray(R"(,"ttl":"45")") << 120;
    }

    void sessionLifetime() {
        QFETCH(QByteArray, ttlMember);
        QFETCH(int, seconds);
        m_server->enqueue(ScriptServer::json(200, session("tok-1", ttlMember)));
        QrLoginController qr(m_rig->context());
        QCOMPARE(qr.mode(), QStringLiteral("choose"));
        qr.showMyCode();
        QCOMPARE(qr.mode(), QStringLiteral("show"));
        QCOMPARE(qr.status(), QStringLiteral("loading"));
        QTRY_COMPARE(qr.status(), QStringLiteral("ready"));
        // The three-second window allows for ticks that pass between the ready status and this
        // check.
        QVERIFY(qr.secondsLeft() <= seconds && qr.secondsLeft() >= seconds - 3);
        QCOMPARE(qr.link(), QStringLiteral("velmoran://qr-login?token=tok-1"));
        const auto create = m_server->requests().first();
        QCOMPARE(create.path, QByteArray("/api/qr/create"));
        // The create request carries the device identity in headers rather than in a body.
        QCOMPARE(create.header("X-Device-Name"), QByteArray("Test Device"));
        QCOMPARE(create.header("X-Device-Platform"), QByteArray("macos"));
        QCOMPARE(create.header("X-Device-Id"), m_rig->deviceId().toUtf8());
    }

    void countdownTurnsRedAt29AndExpires() {
        m_server->enqueue(ScriptServer::json(200, session("tok-1", R"(,"ttl":31)")));
        QrLoginController qr(m_rig->context());
        QList<std::pair<int, bool>> seen;
        // changed also fires for properties other than the countdown, so only changes of
        // secondsLeft are recorded. The first entry, 120 and not urgent, comes before the session
        // arrives. After that there is one entry per second from 31 down to 0, urgent from 29
        // downward.
        connect(&qr, &QrLoginController::changed, this, [&] {
            if (seen.isEmpty() || seen.last().first != qr.secondsLeft()) {
                seen.append({qr.secondsLeft(), qr.urgent()});
            }
        });
        qr.showMyCode();
        QTRY_COMPARE_WITH_TIMEOUT(qr.status(), QStringLiteral("expired"), 3000);
        // Expiry stops both the status polling and the countdown.
        QVERIFY(!qr.polling());
        QVERIFY(!qr.counting());
        QList<std::pair<int, bool>> expected{{120, false}};
        for (int s = 31; s >= 0; --s) {
            expected.append({s, s <= 29});
        }
        QCOMPARE(seen, expected);
        // Expired codes are not polled any more.
        const int polled = requestsTo("/api/qr/status");
        QTest::qWait(400);
        QCOMPARE(requestsTo("/api/qr/status"), polled);
    }

    void backendStatuses_data() {
        // Only "expired" stops polling. A waiting status, an unknown value and a body that is not
        // JSON all leave the code ready and still polled.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("polling");
        QTest::newRow("still waiting") << status("waiting") << "ready" << true;
        QTest::newRow("unknown value") << status("scanned") << "ready" << true;
        QTest::newRow("unreadable") << QByteArray("not json") << "ready" << true;
        QTest::newRow("expired by the backend") << status("expired") << "expired" << false;
    }

    void backendStatuses() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(bool, polling);
        m_server->enqueue(ScriptServer::json(200, session("tok-1")));
        // Replacing the default means every status poll gets this row's answer.
        m_server->setDefaultReply(ScriptServer::json(200, answer));
        QrLoginController qr(m_rig->context());
        qr.showMyCode();
        // Polling rows wait for three polls, so one early answer cannot pass on its own. The
        // expired row needs only one.
        QTRY_VERIFY(requestsTo("/api/qr/status") >= (polling ? 3 : 1));
        QTRY_COMPARE(qr.status(), status);
        QCOMPARE(qr.polling(), polling);
        QCOMPARE(qr.counting(), polling);
        const int polled = requestsTo("/api/qr/status");
        QTest::qWait(320);
        QCOMPARE(requestsTo("/api/qr/status") > polled, polling);
        // Request 1 is the first status poll, and the token travels in its query string.
        QVERIFY(m_server->requests().at(1).query == QByteArray("token=tok-1"));
    }

    void confirmedSignsInWithTheHandedToken() {
        // Replies are used in order: 0 create, 1 confirmed status with a new session token, 2
        // device registration, 3 profile. Request 3 must send that token as a bearer. finished
        // fires once and both timers stop.
        m_server->enqueue(ScriptServer::json(200, session("tok-1")));
        m_server->enqueue(ScriptServer::json(200, R"({"data":{"status":"confirmed","token":"session-9"}})"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":null})")); // device registration
        m_server->enqueue(ScriptServer::json(200, profile));
        QrLoginController qr(m_rig->context());
        QSignalSpy finished(&qr, &QrLoginController::finished);
        qr.showMyCode();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!qr.polling());
        QVERIFY(!qr.counting());
        QVERIFY(m_rig->auth.state().signedIn());
        QCOMPARE(m_rig->auth.state().user()->email(), QStringLiteral("owner@b.ru"));
        QCOMPARE(m_rig->token(), std::optional<QString>(QStringLiteral("session-9")));
        const auto &requests = m_server->requests();
        QCOMPARE(requests.at(2).path, QByteArray("/api/devices/register"));
        QCOMPARE(requests.at(3).header("Authorization"), QByteArray("Bearer session-9"));
    }

    void createFailureThenRetry() {
        // A failed create sets the error status, with text built from the HTTP status, and does
        // not start polling. createSession clears the error synchronously, and the next session
        // replaces the token.
        m_server->enqueue(ScriptServer::json(500, R"({"error":"boom"})"));
        QrLoginController qr(m_rig->context());
        qr.showMyCode();
        QTRY_COMPARE(qr.status(), QStringLiteral("error"));
        QCOMPARE(qr.errorText(), QStringLiteral("bad response (status 500): the backend answered 500"));
        QVERIFY(!qr.polling());
        m_server->enqueue(ScriptServer::json(200, session("tok-2")));
        qr.createSession();
        QCOMPARE(qr.errorText(), QString());
        QTRY_COMPARE(qr.status(), QStringLiteral("ready"));
        QCOMPARE(qr.token(), QStringLiteral("tok-2"));
    }

    void backStopsTimersAndChoosingAgainMakesANewCode() {
        // back returns to the choose mode and stops both timers, so no status poll arrives within
        // 350 ms. Showing the code again creates a new session, so create is requested twice.
        m_server->enqueue(ScriptServer::json(200, session("tok-1")));
        m_server->enqueue(ScriptServer::json(200, session("tok-2")));
        QrLoginController qr(m_rig->context());
        qr.showMyCode();
        QTRY_COMPARE(qr.status(), QStringLiteral("ready"));
        qr.back();
        QCOMPARE(qr.mode(), QStringLiteral("choose"));
        QVERIFY(!qr.polling());
        QVERIFY(!qr.counting());
        const int polled = requestsTo("/api/qr/status");
        QTest::qWait(350);
        QCOMPARE(requestsTo("/api/qr/status"), polled);
        qr.showMyCode();
        QTRY_COMPARE(qr.token(), QStringLiteral("tok-2"));
        QCOMPARE(requestsTo("/api/qr/create"), 2);
    }

    void answersAboutAnEarlierCodeAreDropped() {
        // The poll for tok-1 takes the slow "expired" reply, while createSession takes the tok-2
        // reply. The late answer concerns the old token and must be ignored, so the status stays
        // ready after the delay has passed.
        m_server->enqueue(ScriptServer::json(200, session("tok-1")));
        // The first status answer is slow and says "expired"; a new code is made meanwhile.
        m_server->enqueue(ScriptServer::Reply{200, status("expired"), ScriptServer::Behaviour::Answer, 300});
        m_server->enqueue(ScriptServer::json(200, session("tok-2")));
        QrLoginController qr(m_rig->context());
        qr.showMyCode();
        QTRY_VERIFY(requestsTo("/api/qr/status") == 1);
        qr.createSession();
        QTRY_COMPARE(qr.token(), QStringLiteral("tok-2"));
        QTest::qWait(400);
        QCOMPARE(qr.status(), QStringLiteral("ready"));
    }

    // A status request already sent still counts after the back arrow: the other device was
    // told the code was accepted, so this one signs in.
    void confirmedAnswerAfterBackStillSignsIn() {
        m_server->enqueue(ScriptServer::json(200, session("tok-1")));
        m_server->enqueue(ScriptServer::Reply{200, R"({"data":{"status":"confirmed","token":"session-9"}})",
                                              ScriptServer::Behaviour::Answer, 300});
        m_server->enqueue(ScriptServer::json(200, R"({"data":null})")); // device registration
        m_server->enqueue(ScriptServer::json(200, profile));
        QrLoginController qr(m_rig->context());
        // back is called as soon as the first status poll reaches the server, so the confirmed
        // reply, delayed by 300 ms, is still in flight when the screen returns to choose. The mode
        // check stops back from being called again on the requests that follow.
        connect(m_server, &ScriptServer::requestReceived, &qr, [this, &qr] {
            if (requestsTo("/api/qr/status") == 1 && qr.mode() == QStringLiteral("show")) {
                qr.back();
            }
        });
        qr.showMyCode();
        QTRY_COMPARE(qr.mode(), QStringLiteral("choose"));
        QTRY_VERIFY(m_rig->auth.state().signedIn());
        QCOMPARE(m_rig->token(), std::optional<QString>(QStringLiteral("session-9")));
        QCOMPARE(requestsTo("/api/qr/status"), 1);
    }

    // A second link opens the same screen with a new token: the question is asked again, and
    // the result (or a late answer) about the old token is gone.
    void newTokenAsksAgain() {
        // The confirm for qr-a succeeds at once. The confirm for qr-b is delayed by 300 ms and
        // refused with 410. The token changes to qr-c while that refusal is in flight, so its
        // error must never appear.
        m_server->enqueue(ScriptServer::json(200, R"({"data":{"deviceName":"Pixel 8"}})"));
        m_server->enqueue(ScriptServer::Reply{410, R"({"error":"QR-код истёк"})",
                                              ScriptServer::Behaviour::Answer, 300});
        QrConfirmController screen(m_rig->context());
        screen.setToken(QStringLiteral("qr-a"));
        screen.confirm();
        QTRY_VERIFY(screen.confirmed());
        screen.setToken(QStringLiteral("qr-b"));
        // A new token resets confirmed and the message, and returns the screen to waiting for
        // approval.
        QVERIFY(screen.awaitingApproval());
        QVERIFY(!screen.confirmed());
        QCOMPARE(screen.message(), QString());
        screen.confirm();
        QTRY_COMPARE(m_server->requests().size(), 2);
        screen.setToken(QStringLiteral("qr-c"));
        QTest::qWait(500);
        QVERIFY(screen.awaitingApproval());
        QVERIFY(!screen.loading());
        QCOMPARE(screen.errorText(), QString());
        QCOMPARE(JsonDecoder::decode(m_server->requests().at(1).body).value().toMap(),
                 (QVariantMap{{"token", "qr-b"}}));
    }

    void confirm_data() {
        // The message uses deviceName or a default word. The subscription line combines the plan
        // name and the days left, and is empty when the subscription is null. A refusal shows the
        // backend's error or a fixed fallback. A data member that is not an object fails decoding,
        // and the expected text repeats the "unexpected answer" prefix.
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("subscription");
        QTest::addColumn<QString>("error");
        QTest::newRow("with plan") << 200 << QByteArray(R"({"data":{"deviceName":"Pixel 8","subscription":{"planName":"Premium","daysLeft":12}}})")
                                   << true << "Pixel 8 получило доступ к вашему аккаунту." << "Подписка: Premium · 12 дн." << "";
        QTest::newRow("no name, no plan") << 200 << QByteArray(R"({"data":{"subscription":null}})") << true
                                          << "Устройство получило доступ к вашему аккаунту." << "" << "";
        QTest::newRow("refused with message") << 410 << QByteArray(R"({"error":"QR-код истёк"})") << false << ""
                                              << "" << "QR-код истёк";
        QTest::newRow("refused without message") << 500 << QByteArray() << false << "" << ""
                                                 << "Ошибка подтверждения";
        QTest::newRow("not an object") << 200 << QByteArray(R"({"data":[1]})") << false << "" << ""
                                       << "unexpected answer: unexpected answer: \"data\" is not an object";
    }

    void confirm() {
        QFETCH(int, code);
        QFETCH(QByteArray, answer);
        QFETCH(bool, confirmed);
        QFETCH(QString, message);
        QFETCH(QString, subscription);
        QFETCH(QString, error);
        m_server->enqueue(ScriptServer::json(code, answer));
        QrConfirmController screen(m_rig->context());
        screen.setToken(QStringLiteral("qr-tok"));
        // Nothing goes out before the account holder approves.
        QVERIFY(screen.awaitingApproval());
        QVERIFY(!screen.loading());
        QTest::qWait(30);
        QVERIFY(m_server->requests().isEmpty());
        screen.confirm();
        // loading is raised synchronously by the first confirm, which is why the second confirm is
        // ignored.
        QVERIFY(screen.loading());
        screen.confirm(); // approving twice sends once
        QTRY_VERIFY(!screen.loading());
        QCOMPARE(screen.confirmed(), confirmed);
        QCOMPARE(screen.message(), message);
        QCOMPARE(screen.subscriptionLine(), subscription);
        // A 200 that is not confirmed is matched only by its prefix, so the decoder's exact
        // wording is not pinned.
        if (code == 200 && !confirmed) {
            QVERIFY2(screen.errorText().startsWith("unexpected answer"), qPrintable(screen.errorText()));
        } else {
            QCOMPARE(screen.errorText(), error);
        }
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(JsonDecoder::decode(m_server->requests().first().body).value().toMap(),
                 (QVariantMap{{"token", "qr-tok"}}));
    }
};

// Creates a full application object, unlike the GUI-less main used for the other auth controllers.
QTEST_MAIN(TestQrSignIn)
#include "test_qr_sign_in.moc"
