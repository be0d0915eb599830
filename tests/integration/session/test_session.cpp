/*
 * Runs AuthNotifier through sign-in, restore, profile refresh, heartbeat and sign-out against a
 * scripted loopback backend (ScriptServer), a refused port, or a separately started backend. Each
 * test builds its own Session, so stores, HTTP client, method channel and reminder recorder are
 * fresh per case and no state leaks between rows. The test drives the notifier with blocking
 * awaits, then checks the notifier state, the stored token and profile cache, the preferences
 * flag, the recorded reminders and the requests the server saw. Timings are shrunk so heartbeats
 * and bounded deletions fit inside short test waits.
 */
#include "await_task.h"
#include "backend_fixture.h"
#include "script_server.h"

#include "core/api/api_client.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/auth_notifier.h"
#include "core/services/subscription_reminders.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/preferences.h"
#include "core/storage/storage_service.h"
#include "core/utils/callback_awaiter.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

using namespace velmoran;
using testing::ScriptServer;

namespace {

// Runs the task to completion and returns its value, so each step of a test finishes before the
// next assertion reads state.
template <typename T>
T await(QCoro::Task<T> task) {
    return testing::awaitTask(std::move(task));
}

// Overload for tasks without a value; QCoro::waitFor spins an event loop until the coroutine ends.
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// A secure store whose calls never finish, as a keyring that hangs.
class HangingSecureStore final : public SecureStore {
public:
    // Each call awaits a CallbackAwaiter whose callback drops its completion handle, so the
    // coroutine is never resumed; any caller that does not bound its wait hangs with it.
    QCoro::Task<Result<std::optional<QString>>> read(QString) override { co_return co_await never<Result<std::optional<QString>>>(); }
    QCoro::Task<Done> write(QString, QString) override { co_return co_await never<Done>(); }
    QCoro::Task<Done> remove(QString) override { co_return co_await never<Done>(); }

private:
    // The lambda receives Complete and never calls it, which is what keeps every awaiting task
    // suspended.
    template <typename T>
    static CallbackAwaiter<T> never() {
        return CallbackAwaiter<T>([](typename CallbackAwaiter<T>::Complete) {});
    }
};

// Records each scheduled end date and counts cancelAll calls, so tests can check that a backend
// restore schedules exactly one reminder and a sign-out cancels once.
class RecordingReminders final : public SubscriptionReminders {
public:
    void schedule(const QDateTime &endDate) override { scheduled.append(endDate); }
    void cancelAll() override { ++cancelled; }
    QList<QDateTime> scheduled;
    int cancelled = 0;
};

// Carries a subscription with plan "Premium"; restore, refresh and heartbeat tests all start from
// this profile.
const QByteArray profileWithSubscription =
    R"({"data":{"id":"u1","email":"a@b.ru","vlessUuid":"v1","subscription":{"isActive":true,"endDate":"2030-01-01T00:00:00Z","planName":"Premium","daysLeft":100}}})";
// Same id but a new email and no subscription field, so a refresh with it shows whether the
// earlier subscription survives.
const QByteArray profileWithoutSubscription =
    R"({"data":{"id":"u1","email":"renamed@b.ru","vlessUuid":"v1"}})";
const QString cachedProfile =
    QStringLiteral(R"({"id":"u9","email":"cached@b.ru","vlessUuid":"v9","subscription":null})");

// One session with its own stores, transport and timings, talking to `baseUrl`.
struct Session {
    // Members are built in declaration order: preferences before storage, storage before api, both
    // messengers before channel, and auth last because it takes references to all of them. The
    // credential lambdas capture this and read storage only when called, so a token saved after
    // construction is the one sent, as tokenSignIn checks in the Bearer header.
    explicit Session(const QString &baseUrl, std::unique_ptr<SecureStore> secure = {})
        : storage(secure ? std::move(secure) : std::make_unique<MemorySecureStore>(), preferences),
          api(baseUrl + "/api",
              ApiCredentials{[this] { return storage.getToken(); },
                             [this] { return storage.getDeviceId(); },
                             [] { return QStringLiteral("Test Device"); }},
              ApiTimings{.connectTimeout = std::chrono::milliseconds(1000)}),
          channel("com.velmoran/vpn", &appEnd),
          auth(api, storage, preferences, channel, reminders, shortTimings()) {
        BinaryMessenger::link(appEnd, hostEnd);
    }

    // The heartbeat period of 300 ms lets heartbeatAfterSignIn see its second request inside a 2 s
    // wait; the 400 ms deletion limit is what the hanging-store tests measure sign-out time
    // against.
    static Timings shortTimings() {
        Timings timings;
        timings.sessionHeartbeat = std::chrono::milliseconds(300);
        timings.tokenCheckLimit = std::chrono::milliseconds(500);
        timings.logoutDeleteLimit = std::chrono::milliseconds(400);
        return timings;
    }

    // Both helpers block on the store and yield nullopt when nothing is stored, which is how tests
    // prove a sign-out cleared the token and cache.
    [[nodiscard]] std::optional<QString> token() { return await(storage.getToken()).value(); }
    [[nodiscard]] std::optional<QString> cache() { return await(storage.getProfileCache()).value(); }

    MemoryPreferencesStore preferences;
    StorageService storage;
    ApiClient api;
    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    MethodChannel channel;
    RecordingReminders reminders;
    AuthNotifier auth;
};

// A loopback port with nothing behind it: the connection is refused at once.
QString closedPortUrl() {
    // Listening without a port lets the system pick a free one; closing it right after leaves a
    // port that is very likely unused, so a connection there is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace

class TestSession final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restoreAtStart_data() {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<bool>("hasCache");
        QTest::addColumn<int>("status"); // 0: nobody listens
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("tokenKept");
        QTest::addColumn<bool>("heartbeat");

        QTest::newRow("no token") << false << true << 200 << profileWithSubscription << false
                                  << "" << false << false;
        QTest::newRow("profile answered") << true << false << 200 << profileWithSubscription
                                          << true << "a@b.ru" << true << true;
        QTest::newRow("unreachable, cache") << true << true << 0 << QByteArray() << true
                                            << "cached@b.ru" << true << false;
        QTest::newRow("unreachable, no cache") << true << false << 0 << QByteArray() << false
                                               << "" << true << false;
        QTest::newRow("401, cache") << true << true << 401 << QByteArray(R"({"error":"Unauthorized"})")
                                    << true << "cached@b.ru" << true << false;
        QTest::newRow("401, no cache") << true << false << 401
                                       << QByteArray(R"({"error":"Unauthorized"})") << false << ""
                                       << false << false;
        QTest::newRow("device removed, no cache") << true << false << 403
                                                  << QByteArray(R"({"error":"DEVICE_REMOVED"})")
                                                  << false << "" << false << false;
        QTest::newRow("server error, no cache") << true << false << 500
                                                << QByteArray(R"({"error":"boom"})") << false << ""
                                                << true << false;
        QTest::newRow("unreadable profile, cache") << true << true << 200
                                                   << QByteArray(R"({"data":{"id":5}})") << true
                                                   << "cached@b.ru" << true << false;
    }

    void restoreAtStart() {
        QFETCH(bool, hasToken);
        QFETCH(bool, hasCache);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, restored);
        QFETCH(QString, email);
        QFETCH(bool, tokenKept);
        QFETCH(bool, heartbeat);

        ScriptServer server;
        QVERIFY(server.listen());
        // A status of 0 points the session at the refused port, so the scripted server is never
        // reached and only the cache can restore the user.
        Session session(status == 0 ? closedPortUrl() : server.baseUrl());
        server.setDefaultReply(ScriptServer::json(status, body));
        if (hasToken) {
            QVERIFY(await(session.storage.saveToken("tok-1")).ok());
        }
        if (hasCache) {
            QVERIFY(await(session.storage.saveProfileCache(cachedProfile)).ok());
        }
        // A fresh notifier starts in the loading state and tryAutoLogin must leave it.
        QVERIFY(session.auth.state().isLoading());

        QCOMPARE(await(session.auth.tryAutoLogin()), restored);
        const AuthState &state = session.auth.state();
        QVERIFY(!state.isLoading());
        QVERIFY(!state.error().has_value()); // a restore never shows a message
        QCOMPARE(state.signedIn(), restored);
        if (restored) {
            QCOMPARE(state.user()->email(), email);
        }
        // Whether the token survives is independent of whether the user was restored: unreachable
        // with no cache keeps it but stays signed out.
        QCOMPARE(session.token().has_value(), tokenKept);
        QCOMPARE(session.auth.heartbeatRunning(), heartbeat);
        // Without a stored token the restore sends no request at all.
        if (!hasToken) {
            QVERIFY(server.requests().isEmpty());
        }
        if (heartbeat) { // a restore from the backend caches the profile and schedules reminders
            QVERIFY(session.cache().value_or("").contains("a@b.ru"));
            QCOMPARE(session.reminders.scheduled.size(), 1);
            QCOMPARE(Preferences(session.preferences).isLoggedIn(), std::optional(true));
        } else {
            QVERIFY(session.reminders.scheduled.isEmpty());
        }
    }

    // The first queued reply serves the restore, the second the refresh. The new email is taken
    // while the missing subscription leaves the earlier "Premium" one in place.
    void profileWithoutSubscriptionKeepsTheEarlierOne() {
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl());
        QVERIFY(await(session.storage.saveToken("tok")).ok());
        server.enqueue(ScriptServer::json(200, profileWithSubscription));
        server.enqueue(ScriptServer::json(200, profileWithoutSubscription));
        QVERIFY(await(session.auth.tryAutoLogin()));
        await(session.auth.refreshProfile());
        QCOMPARE(session.auth.state().user()->email(), QStringLiteral("renamed@b.ru"));
        QVERIFY(session.auth.state().hasSubscription());
        QCOMPARE(session.auth.state().subscription()->planName(), QStringLiteral("Premium"));
    }

    // A 500 on refresh leaves the user signed in with the email from the restore.
    void refreshFailureLeavesStateAlone() {
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl());
        QVERIFY(await(session.storage.saveToken("tok")).ok());
        server.enqueue(ScriptServer::json(200, profileWithSubscription));
        server.enqueue(ScriptServer::json(500, R"({"error":"down"})"));
        QVERIFY(await(session.auth.tryAutoLogin()));
        await(session.auth.refreshProfile());
        QVERIFY(session.auth.state().signedIn());
        QCOMPARE(session.auth.state().user()->email(), QStringLiteral("a@b.ru"));
    }

    // The kind column holds ApiFailureKind as int so it can go through QTest data. For example
    // "DEVICE_LIMIT_REACHED:3:x" yields "x", the text after the last colon, and the bare code with
    // no colon falls back to 5. A receive time-out gives the generic text while connection errors
    // and connection time-outs give the no-connection text, even with a null error in the body.
    void parseError_data() {
        QTest::addColumn<bool>("transport");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const int bad = int(ApiFailureKind::BadAnswer);
        const QString generic = QStringLiteral("Произошла ошибка. Попробуйте снова.");
        const QString limitText = QStringLiteral(
            "Достигнут лимит устройств (%1). Войдите на другом устройстве и удалите лишние в "
            "разделе \"Устройства\".");
        QTest::newRow("not a transport failure") << false << bad << QByteArray() << generic;
        QTest::newRow("limit without colon") << true << bad
                                             << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED"})")
                                             << limitText.arg(5);
        QTest::newRow("limit 3") << true << bad
                                 << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED:3"})")
                                 << limitText.arg(3);
        QTest::newRow("limit after the last colon")
            << true << bad << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED:3:x"})")
            << limitText.arg("x");
        QTest::newRow("device removed") << true << bad << QByteArray(R"({"error":"DEVICE_REMOVED"})")
                                        << QStringLiteral("Это устройство было удалено. Войдите снова.");
        QTest::newRow("backend message") << true << bad
                                         << QByteArray(R"({"error":"Неверный код"})")
                                         << QStringLiteral("Неверный код");
        QTest::newRow("number as error") << true << bad << QByteArray(R"({"error":42})") << "42";
        QTest::newRow("connection error") << true << int(ApiFailureKind::ConnectionError)
                                          << QByteArray() << QStringLiteral("Нет соединения с сервером");
        QTest::newRow("connection time-out") << true << int(ApiFailureKind::ConnectionTimeout)
                                             << QByteArray()
                                             << QStringLiteral("Нет соединения с сервером");
        QTest::newRow("receive time-out") << true << int(ApiFailureKind::ReceiveTimeout)
                                          << QByteArray() << generic;
        QTest::newRow("answer without error") << true << bad << QByteArray(R"({"data":1})")
                                              << generic;
        QTest::newRow("null error, connection error")
            << true << int(ApiFailureKind::ConnectionError) << QByteArray(R"({"error":null})")
            << QStringLiteral("Нет соединения с сервером");
    }

    void parseError() {
        QFETCH(bool, transport);
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // A row with transport false passes no failure at all, which must map to the generic
        // message.
        std::optional<ApiFailure> failure;
        if (transport) {
            ApiFailure f;
            f.kind = ApiFailureKind(kind);
            // An empty body leaves the failure's body at its default, so only the kind decides the
            // text.
            if (!body.isEmpty()) {
                f.body = QJsonDocument::fromJson(body).toVariant();
            }
            failure = f;
        }
        QCOMPARE(AuthNotifier::parseError(failure), message);
    }

    void failedSignInShowsOnlyTheNewMessage() {
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl());
        // With no stored token this restore sends nothing, so both queued replies are consumed by
        // the two logins below.
        await(session.auth.tryAutoLogin());
        server.enqueue(ScriptServer::json(400, R"({"error":"Неверный пароль"})"));
        server.enqueue(ScriptServer::json(403, R"({"error":"DEVICE_LIMIT_REACHED:2"})"));
        QVERIFY(!await(session.auth.login("a@b.ru", "x")));
        QCOMPARE(session.auth.state().error().value_or(""), QStringLiteral("Неверный пароль"));
        // The second failure replaces the first message rather than adding to it, and loading is
        // cleared after each failed attempt.
        QVERIFY(!await(session.auth.login("a@b.ru", "x")));
        QVERIFY(session.auth.state().error().value_or("").startsWith("Достигнут лимит устройств (2)"));
        QVERIFY(!session.auth.state().isLoading());
    }

    void tokenSignIn_data() {
        QTest::addColumn<int>("profileStatus");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("accepted") << 200 << true;
        QTest::newRow("rejected") << 401 << false;
    }

    // The device registration may fail; the profile decides. A failure forgets the new token.
    void tokenSignIn() {
        QFETCH(int, profileStatus);
        QFETCH(bool, signedIn);
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl());
        await(session.auth.tryAutoLogin());
        // The first reply answers the device registration (checked by path below) and the second
        // answers the profile; only the profile's status decides the outcome.
        server.enqueue(ScriptServer::json(500, R"({"error":"registration broke"})"));
        server.enqueue(ScriptServer::json(profileStatus, profileStatus == 200
                                                             ? profileWithSubscription
                                                             : QByteArray(R"({"error":"Unauthorized"})")));
        QCOMPARE(await(session.auth.loginWithToken("issued-token")), signedIn);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).path, QByteArray("/api/devices/register"));
        QCOMPARE(server.requests().at(1).header("authorization"), QByteArray("Bearer issued-token"));
        QVERIFY(!session.api.suppress401());
        QCOMPARE(session.api.consecutive401Count(), 0); // raised flag kept the 401 out of the count
        QCOMPARE(session.token().has_value(), signedIn);
        QCOMPARE(session.auth.state().signedIn(), signedIn);
        QCOMPARE(session.auth.heartbeatRunning(), signedIn);
        QVERIFY(session.reminders.scheduled.isEmpty()); // this route schedules no reminders
        if (!signedIn) {
            QVERIFY(session.auth.state().error().has_value());
        }
    }

    // Exactly one request follows the restore; the next one, within 2 s at the 300 ms period, must
    // be the heartbeat.
    void heartbeatAfterSignIn() {
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl());
        QVERIFY(await(session.storage.saveToken("tok")).ok());
        server.enqueue(ScriptServer::json(200, profileWithSubscription));
        QVERIFY(await(session.auth.tryAutoLogin()));
        QCOMPARE(server.requests().size(), 1); // no immediate heartbeat
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 2000);
        QCOMPARE(server.requests().at(1).path, QByteArray("/api/devices/heartbeat"));
    }

    // Every later call gets 401. After three consecutive refreshes the session signs out, and
    // token and cache are both removed; QTRY allows the sign-out to complete after the last
    // refresh returns.
    void threeRejectionsSignOut() {
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl());
        QVERIFY(await(session.storage.saveToken("tok")).ok());
        server.enqueue(ScriptServer::json(200, profileWithSubscription));
        QVERIFY(await(session.auth.tryAutoLogin()));
        server.setDefaultReply(ScriptServer::json(401, R"({"error":"Unauthorized"})"));
        for (int i = 0; i < 3; ++i) {
            await(session.auth.refreshProfile());
        }
        QTRY_VERIFY(!session.auth.state().signedIn());
        QVERIFY(!session.token().has_value());
        QVERIFY(!session.cache().has_value());
    }

    // Each deletion is bounded, so a keyring that never answers cannot hold the sign-out.
    void signOutWithHangingStore() {
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl(), std::make_unique<HangingSecureStore>());
        session.auth.setLoading();
        QElapsedTimer timer;
        timer.start();
        await(session.auth.logout());
        const qint64 elapsed = timer.elapsed();
        // With every store call hanging, logout still returns, and its duration between 750 and
        // 1500 ms shows that the 400 ms deletion bounds were waited out rather than skipped.
        QVERIFY2(elapsed >= 750 && elapsed < 1500, qPrintable(QString::number(elapsed)));
        QVERIFY(!session.auth.state().signedIn());
        QCOMPARE(session.reminders.cancelled, 1);
        QCOMPARE(Preferences(session.preferences).isLoggedIn(), std::optional(false));
    }

    // Quitting right after a sign-out waits for the session to leave the stores.
    void settleFinishesASignOut() {
        ScriptServer server;
        QVERIFY(server.listen());
        Session session(server.baseUrl());
        QVERIFY(await(session.storage.saveToken("tok")).ok());
        session.auth.signOut(); // not awaited, as the settings screen does it
        // settle waits up to 3 s for the un-awaited sign-out; with a working store it finishes and
        // the token is gone.
        session.auth.settle(std::chrono::milliseconds(3000));
        QVERIFY(!session.auth.signingOut());
        QVERIFY(!session.token().has_value());

        // A keyring that never answers holds the quit no longer than the deletions' bounds.
        Session hanging(server.baseUrl(), std::make_unique<HangingSecureStore>());
        hanging.auth.setLoading();
        hanging.auth.signOut();
        QVERIFY(hanging.auth.signingOut());
        QElapsedTimer timer;
        timer.start();
        hanging.auth.settle(std::chrono::milliseconds(3000));
        // Even with a 3 s allowance, settle returns under 2 s because each hanging deletion gives
        // up at its 400 ms bound.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!hanging.auth.signingOut());
    }

    // The whole road against the stand-in backend: register, restore, sign out.
    void againstTheStandInBackend() {
        // Unlike the other tests this talks to a real backend process, so the request sequence is
        // not scripted; the test fails if it does not start.
        tests::BackendProcess backend;
        QVERIFY(backend.start());
        Session first(backend.baseUrl());
        await(first.auth.tryAutoLogin());
        QVERIFY(await(first.auth.registerAccount("new.user@example.test", "correct horse 1", "Ann")));
        QCOMPARE(first.auth.state().user()->email(), QStringLiteral("new.user@example.test"));
        QVERIFY(first.auth.state().hasSubscription());
        // A fresh registration comes with the "Free Trial" plan from this backend.
        QCOMPARE(first.auth.state().subscription()->planName(), QStringLiteral("Free Trial"));

        // A wrong password sets an error, and the later correct login clears it.
        QVERIFY(!await(first.auth.login("new.user@example.test", "wrong password")));
        QVERIFY(first.auth.state().error().has_value());
        QVERIFY(await(first.auth.login("new.user@example.test", "correct horse 1")));
        QVERIFY(!first.auth.state().error().has_value());

        await(first.auth.refreshProfile());
        QVERIFY(first.auth.state().signedIn());
        await(first.auth.logout());
        QVERIFY(!first.token().has_value());
        QVERIFY(!first.cache().has_value());
    }
};

// No GUI is needed here; the settings rig, by contrast, uses the application clipboard.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
