/*
 * Integration tests that drive an ApiClient against a scripted local HTTP server, a
 * fault-injecting proxy and raw loopback sockets. They check credential headers, the
 * consecutive-401 count and its session callback, how failures are classified, time limits,
 * redirects, cancellation, TLS verification and which base URLs are accepted. Each test builds a
 * Harness that wires the client to a StorageService over in-memory stores, with credential readers
 * that can be swapped for ones that fail or never finish. init gives every test row a fresh
 * listening ScriptServer and cleanup destroys it, so requests() only ever shows the current row's
 * traffic. Effects that land after an awaited result are polled with QTRY_COMPARE.
 */
#include "core/api/api_client.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/storage_service.h"
#include "core/utils/callback_awaiter.h"
#include "core/utils/device_identity.h"

#include "await_task.h"
#include "chaos_proxy.h"
#include "script_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace velmoran;
using velmoran::testing::awaitTask;
using velmoran::testing::ChaosProxy;
using velmoran::testing::ScriptServer;
using namespace std::chrono_literals;

namespace {

// Suspends for good: a store or a callback that never finishes.
QCoro::Task<> never() {
    // The starter ignores its Complete handler and never calls it, so the co_await below never
    // resumes.
    CallbackAwaiter<bool> waiting([](CallbackAwaiter<bool>::Complete) {});
    co_await waiting;
}

// Replaces the stored-token reader: "failing" returns an Error at once, and any other mode
// suspends forever, so the client can only move on through its credential read limit. The trailing
// co_return just gives the coroutine its result type.
QCoro::Task<Result<std::optional<QString>>> tokenThat(QString mode) {
    if (mode == "failing") {
        co_return Error{QStringLiteral("SECURE_STORE"), QStringLiteral("locked"), {}};
    }
    auto hanging = never();
    co_await hanging;
    co_return std::optional<QString>();
}

// Same scheme for the device identifier: "failing" gives a PREFERENCES error, and every other mode
// hangs.
QCoro::Task<Result<QString>> deviceIdThat(QString mode) {
    if (mode == "failing") {
        co_return Error{QStringLiteral("PREFERENCES"), QStringLiteral("unreadable"), {}};
    }
    auto hanging = never();
    co_await hanging;
    co_return QString();
}

// A raw loopback socket: bound but not listening refuses; listening with a full accept queue
// never answers a connect.
class DeadEndpoint final {
public:
    // Binding to port 0 lets the kernel pick a free loopback port. Without listen() a connect is
    // refused. With fullQueue, listen() gets a backlog of 0 and the filler socket takes the only
    // slot, so the client's connect is left unanswered.
    explicit DeadEndpoint(bool fullQueue) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname reads through this same length, and it is updated in place.
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        // The port is only known after getsockname, because bind was asked for port 0.
        m_port = ntohs(address.sin_port);
        if (fullQueue) {
            ::listen(m_listener, 0);
            m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), length);
        }
    }
    // m_filler stays -1 when fullQueue is false, so only the listener is a real descriptor then.
    ~DeadEndpoint() {
        ::close(m_filler);
        ::close(m_listener);
    }
    // Copying is deleted because the destructor closes the descriptors, and a copy would close
    // them twice.
    DeadEndpoint(const DeadEndpoint &) = delete;
    DeadEndpoint &operator=(const DeadEndpoint &) = delete;

    [[nodiscard]] QString apiBase() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// Short limits keep the time-out rows fast: each credential read is cut off after 200 ms, and a
// connect to the full-queue endpoint gives up after 400 ms. All other fields keep their ApiTimings
// defaults.
ApiTimings fastTimings() {
    ApiTimings timings;
    timings.connectTimeout = 400ms;
    timings.credentialReadLimit = 200ms;
    return timings;
}

// A client wired to a real StorageService over in-memory stores, talking to `apiBase`.
struct Harness final {
    // Declared before storage because storage is built with a reference to it, and members are
    // initialised in declaration order.
    MemoryPreferencesStore preferences;
    StorageService storage{std::make_unique<MemorySecureStore>(), preferences};
    // Declared last, so it is destroyed first, before the storage its credential lambdas reach
    // through this.
    std::unique_ptr<ApiClient> client;

    // "stored" reads the real StorageService. Any other mode is routed to tokenThat or
    // deviceIdThat, where "failing" errors and anything else hangs.
    explicit Harness(const QString &apiBase, ApiTimings timings = fastTimings(),
                     QString tokenMode = "stored", QString idMode = "stored") {
        ApiCredentials credentials;
        // The lambda captures this and reads storage on each call, so the harness must stay where
        // it was built while the client is in use.
        credentials.token = [this, tokenMode]() {
            return tokenMode == "stored" ? storage.getToken() : tokenThat(tokenMode);
        };
        credentials.deviceId = [this, idMode]() {
            return idMode == "stored" ? storage.getDeviceId() : deviceIdThat(idMode);
        };
        credentials.deviceName = [] { return QStringLiteral("Test Box"); };
        // The credentials are moved in as callables, so the client decides when each one is read.
        client = std::make_unique<ApiClient>(apiBase, std::move(credentials), timings);
    }
};

} // namespace

// Each private slot is a Qt Test function. A slot with a _data twin runs once per row.
class TestApiClient final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new server per row means no default reply, queued reply or request log carries over from
    // the previous row.
    void init() {
        m_server = std::make_unique<ScriptServer>();
        QVERIFY(m_server->listen());
    }

    void cleanup() { m_server.reset(); }

    // withAuthorization says whether an Authorization header must be sent. storedId says whether
    // X-Device-Id must be the stored identifier or the fallback "unknown".
    void credentialHeaders_data() {
        QTest::addColumn<QString>("tokenMode"); // stored, none, failing, slow
        QTest::addColumn<QString>("idMode");    // stored, failing, slow
        QTest::addColumn<bool>("withAuthorization");
        QTest::addColumn<bool>("storedId");
        QTest::newRow("token stored") << "stored" << "stored" << true << true;
        QTest::newRow("no token stored") << "none" << "stored" << false << true;
        QTest::newRow("token read fails") << "failing" << "stored" << false << true;
        QTest::newRow("token read hangs") << "slow" << "stored" << false << true;
        QTest::newRow("identifier read fails") << "stored" << "failing" << true << false;
        QTest::newRow("identifier read hangs") << "stored" << "slow" << true << false;
        QTest::newRow("both hang") << "slow" << "slow" << false << false;
    }

    void credentialHeaders() {
        QFETCH(QString, tokenMode);
        QFETCH(QString, idMode);
        QFETCH(bool, withAuthorization);
        QFETCH(bool, storedId);
        // "none" still reads real storage, but no token is ever saved, so the client finds no
        // token.
        Harness harness(m_server->baseUrl() + "/api", fastTimings(),
                        tokenMode == "none" ? "stored" : tokenMode, idMode);
        if (tokenMode == "stored") {
            // The token holds a non-ASCII character, so the header check below also proves it is
            // sent as UTF-8.
            QVERIFY(awaitTask(harness.storage.saveToken("tok-\u00e9-1")).ok());
        }
        // The identifier is read up front so it can be compared with what the client sent in
        // stored mode.
        const QString id = awaitTask(harness.storage.getDeviceId()).value();
        m_server->setDefaultReply(ScriptServer::json(200, R"({"data":{"id":"u1"}})"));

        QElapsedTimer clock;
        clock.start();
        const auto result = awaitTask(harness.client->getProfile());
        QVERIFY(result.ok());
        // Each read waits 200 ms at most; the request is never held longer.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));

        // Exactly one request arrives, so neither a failing nor a hanging read causes a retry or a
        // lost request.
        QCOMPARE(m_server->requests().size(), 1);
        const ScriptServer::Request request = m_server->requests().first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.hasHeader("Authorization"), withAuthorization);
        if (withAuthorization) {
            QCOMPARE(request.header("Authorization"), QString("Bearer tok-\u00e9-1").toUtf8());
        }
        QCOMPARE(request.header("X-Device-Id"), storedId ? id.toUtf8() : QByteArray("unknown"));
        // This only applies when storedId is true; the fallback "unknown" is not an identifier.
        QVERIFY(!storedId || DeviceIdentity::isIdentifier(QString::fromLatin1(request.header("X-Device-Id"))));
    }

    // Each step is one request; "drop" resets the connection (no answer), "s401" is a 401 while
    // suppress401 is raised.
    void unauthorizedCount_data() {
        // Space-separated steps, for example "401 401 s401 401".
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("callbacks");
        QTest::addColumn<int>("countAfter");
        // Three 401s in a row start the callback once and reset the count to 0. In "six in a row"
        // this happens after the third and the sixth, giving 2 callbacks and a count of 0. Four
        // 401s leave a count of 1 after the one callback.
        QTest::newRow("three in a row") << "401 401 401" << 1 << 0;
        QTest::newRow("success in between") << "401 401 200 401 401" << 0 << 2;
        QTest::newRow("no answer in between") << "401 401 drop 401" << 0 << 1;
        QTest::newRow("another status in between") << "401 401 500 401" << 0 << 1;
        QTest::newRow("suppressed one neither counts nor resets") << "401 401 s401 401" << 1 << 0;
        QTest::newRow("only suppressed") << "s401 s401 s401" << 0 << 0;
        QTest::newRow("six in a row") << "401 401 401 401 401 401" << 2 << 0;
        QTest::newRow("count runs on after a callback") << "401 401 401 401" << 1 << 1;
    }

    // Starting from a fresh harness, each step sets the server's default reply, sets suppression,
    // and makes one getProfile call.
    void unauthorizedCount() {
        QFETCH(QString, steps);
        QFETCH(int, callbacks);
        QFETCH(int, countAfter);
        Harness harness(m_server->baseUrl() + "/api");
        int started = 0;
        // The callback never finishes: requests must not wait for it.
        harness.client->setUnauthorizedSessionCallback([&started]() -> QCoro::Task<> {
            ++started;
            auto hanging = never();
            co_await hanging;
        });
        for (const QString &step : steps.split(' ')) {
            if (step == "drop") {
                m_server->setDefaultReply(ScriptServer::behaving(ScriptServer::Behaviour::Reset));
            } else {
                // The s prefix is stripped before parsing, so "s401" becomes 401; "200" and "500"
                // parse as they are.
                const int status = QStringView(step).mid(step.startsWith('s') ? 1 : 0).toInt();
                m_server->setDefaultReply(ScriptServer::json(status, R"({"error":"x","data":{}})"));
            }
            // Suppression is set again on every step, so only the s steps are suppressed.
            harness.client->setSuppress401(step.startsWith('s'));
            const auto result = awaitTask(harness.client->getProfile());
            // Only a 200 succeeds; a dropped connection fails like an error status.
            QCOMPARE(result.ok(), step == "200");
        }
        // This counts callback starts. None of them ever finishes.
        QCOMPARE(started, callbacks);
        QCOMPARE(harness.client->consecutive401Count(), countAfter);
    }

    // One 401 first, so the count shows whether each outcome counts, resets or is neutral.
    void failures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status"); // -1: no answer
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("countAfter");
        // Enum values are stored as int because the column was declared as int and QFETCH reads
        // them back the same way.
        const auto kind = [](ApiFailureKind k) { return int(k); };
        QTest::newRow("500 with an error text")
            << "500 error" << kind(ApiFailureKind::BadAnswer) << 500 << "Внутренняя ошибка" << 0;
        QTest::newRow("device limit code")
            << "409 limit" << kind(ApiFailureKind::BadAnswer) << 409 << "DEVICE_LIMIT_REACHED:3" << 0;
        // This starts from the single 401 sent first, so a count of 2 means a 401 counts even when
        // its body is not JSON.
        QTest::newRow("401 that is not JSON")
            << "401 html" << kind(ApiFailureKind::BadAnswer) << 401 << "" << 2;
        QTest::newRow("502 that is not JSON")
            << "502 html" << kind(ApiFailureKind::BadAnswer) << 502 << "" << 0;
        QTest::newRow("error member of another kind")
            << "400 numeric error" << kind(ApiFailureKind::BadAnswer) << 400 << "" << 0;
        QTest::newRow("200 that is not JSON")
            << "200 html" << kind(ApiFailureKind::TypeError) << 200 << "" << 0;
        QTest::newRow("200 whose body is a list")
            << "200 list" << kind(ApiFailureKind::TypeError) << 200 << "" << 0;
        // replyFor makes the body 16 bytes over 4 MiB before its JSON wrapper is added.
        QTest::newRow("200 over 4 MiB")
            << "200 huge" << kind(ApiFailureKind::Unknown) << 200 << "" << 0;
        QTest::newRow("401 over 4 MiB still counts")
            << "401 huge" << kind(ApiFailureKind::Unknown) << 401 << "" << 2;
        QTest::newRow("connection reset")
            << "reset" << kind(ApiFailureKind::ConnectionError) << -1 << "" << 0;
        QTest::newRow("closed without an answer")
            << "close" << kind(ApiFailureKind::ConnectionError) << -1 << "" << 0;
        // A count of 1 means that giving up on the caller's limit neither counts nor resets.
        QTest::newRow("never answers: the caller's limit")
            << "silent" << kind(ApiFailureKind::TimeLimit) << -1 << "" << 1;
        QTest::newRow("refused")
            << "refused" << kind(ApiFailureKind::ConnectionError) << -1 << "" << 0;
        QTest::newRow("no answer to connect")
            << "full queue" << kind(ApiFailureKind::ConnectionTimeout) << -1 << "" << 0;
        QTest::newRow("redirect to another origin")
            << "redirect away" << kind(ApiFailureKind::ConnectionError) << -1 << "" << 0;
    }

    void failures() {
        QFETCH(QString, scenario);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, errorText);
        QFETCH(int, countAfter);
        // Only "refused" and "full queue" use a DeadEndpoint, whose port replaces the scripted
        // server.
        std::unique_ptr<DeadEndpoint> dead;
        QString apiBase = m_server->baseUrl() + "/api";
        if (scenario == "refused" || scenario == "full queue") {
            dead = std::make_unique<DeadEndpoint>(scenario == "full queue");
            apiBase = dead->apiBase();
        }
        Harness harness(apiBase);
        m_server->setDefaultReply(ScriptServer::json(401, "{}"));
        // With a dead endpoint no preliminary 401 can arrive and the count stays 0, which is why
        // the check below expects 0 for those rows.
        if (!dead) {
            QVERIFY(!awaitTask(harness.client->getProfile()).ok());
            QCOMPARE(harness.client->consecutive401Count(), 1);
        }
        // For the dead-endpoint rows this falls through to the default 200 reply, which is never
        // fetched.
        m_server->setDefaultReply(replyFor(scenario));

        QElapsedTimer clock;
        clock.start();
        // Only "silent" gets a 300 ms caller limit. A server that never answers would otherwise
        // wait on the client's own limits.
        const ApiClient::TimeLimit limit = scenario == "silent" ? ApiClient::TimeLimit(300ms) : std::nullopt;
        const auto result = awaitTask(harness.client->getProfile(limit));
        QVERIFY(!result.ok());
        const ApiFailure &failure = result.failure();
        QCOMPARE(ApiFailure::kindName(failure.kind), ApiFailure::kindName(ApiFailureKind(kind)));
        QCOMPARE(failure.statusCode.value_or(-1), status);
        QCOMPARE(failure.errorText(), errorText);
        QCOMPARE(harness.client->consecutive401Count(), dead ? 0 : countAfter);
        QVERIFY(!failure.message.isEmpty());
        // 3000 ms covers the 400 ms connect time-out and the 300 ms caller limit with room to
        // spare.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // An answer that breaks off before its declared length is a broken connection, whatever its
    // status line said: a call that reads nothing from it must not pass for done.
    void answerCutShortIsAConnectionError_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("reset mid-body") << int(ChaosProxy::Mode::Reset);
        QTest::newRow("closed mid-body") << int(ChaosProxy::Mode::Truncate);
    }

    void answerCutShortIsAConnectionError() {
        QFETCH(int, mode);
        // Nothing is forwarded in these modes; the upstream is never asked.
        ChaosProxy proxy(QUrl("http://127.0.0.1:9"));
        QString error;
        QVERIFY2(proxy.start(&error), qPrintable(error));
        proxy.setMode("/api", ChaosProxy::Mode(mode));
        Harness harness(proxy.url() + "/api");
        // A POST is used so that a body-carrying request meets the cut-off answer.
        const auto sent = awaitTask(harness.client->sendEmailCode("cut@example.org"));
        QVERIFY(!sent.ok());
        QCOMPARE(ApiFailure::kindName(sent.failure().kind), ApiFailure::kindName(ApiFailureKind::ConnectionError));
        QVERIFY(!sent.failure().hasAnswer());
        // Exactly one request reached the proxy, so the broken answer was not retried.
        QCOMPARE(proxy.seen().size(), 1);
    }

    // The connect time-out ends once the request is out: a slow backend is not a dead one,
    // whether the request has no body, an empty one or a JSON one.
    void slowAnswerIsNotAConnectTimeout_data() {
        // contentLength is the expected Content-Length header. For the GET an empty value is
        // expected, for a POST without a body "0".
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("contentLength");
        QTest::newRow("GET") << "profile" << QByteArray();
        QTest::newRow("POST without body") << "sync" << QByteArray("0");
        QTest::newRow("POST with body") << "promo" << QByteArray("15");
    }

    void slowAnswerIsNotAConnectTimeout() {
        QFETCH(QString, call);
        QFETCH(QByteArray, contentLength);
        Harness harness(m_server->baseUrl() + "/api");
        ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":{"daysAdded":7}})");
        // 900 ms is longer than the 400 ms connect time-out, so a time-out still running after the
        // request went out would fail all three rows.
        slow.delayMs = 900;
        m_server->setDefaultReply(slow);
        // The three calls return different Result types, so only their failures are gathered into
        // one optional.
        std::optional<ApiFailure> failure;
        if (call == "profile") {
            const auto result = awaitTask(harness.client->getProfile());
            failure = result.ok() ? std::nullopt : std::optional(result.failure());
        } else if (call == "sync") {
            const auto result = awaitTask(harness.client->syncBotSubscription());
            failure = result.ok() ? std::nullopt : std::optional(result.failure());
        } else {
            const auto result = awaitTask(harness.client->applyPromoCode("WEEK"));
            failure = result.ok() ? std::nullopt : std::optional(result.failure());
        }
        QVERIFY2(!failure, qPrintable(failure ? failure->message : QString()));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().header("content-length"), contentLength);
    }

    void redirectWithinTheBackendIsFollowed() {
        Harness harness(m_server->baseUrl() + "/api");
        // Queued for the first request only. The follow-up on the same origin gets the default
        // 200.
        ScriptServer::Reply moved = ScriptServer::json(302, "");
        moved.headers = {{"Location", (m_server->baseUrl() + "/api/auth/profile2").toUtf8()}};
        m_server->enqueue(moved);
        m_server->setDefaultReply(ScriptServer::json(200, R"({"data":{"id":"u2"}})"));
        const auto result = awaitTask(harness.client->getProfile());
        QVERIFY(result.ok());
        // The last logged path shows the redirect target was requested, unlike "redirect away",
        // which points at another host.
        QCOMPARE(m_server->requests().last().path, QByteArray("/api/auth/profile2"));
    }

    // The caller's own limit ends its wait, not the request: a request still reading its
    // credentials goes out afterwards, and a 401 that arrives late still counts.
    void callerLimitOnlyStopsTheWait() {
        // "hanging" makes every token read wait the full 200 ms credential limit before the
        // request is sent.
        Harness harness(m_server->baseUrl() + "/api", fastTimings(), "hanging");
        m_server->setDefaultReply(ScriptServer::json(401, "{}"));
        // This primes the count to 1, so the late 401 below has something to raise.
        QVERIFY(!awaitTask(harness.client->getProfile()).ok());
        QCOMPARE(harness.client->consecutive401Count(), 1);
        // Clearing the log means the size check below sees only the late request.
        m_server->clear();

        ScriptServer::Reply late = ScriptServer::json(401, "{}");
        // The answer comes back about 600 ms after the call (200 ms read plus 400 ms delay), long
        // after the 100 ms caller limit.
        late.delayMs = 400;
        m_server->setDefaultReply(late);
        // The token read takes its full 200 ms; the caller gives up after 100.
        const auto result = awaitTask(harness.client->getProfile(ApiClient::TimeLimit(100ms)));
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().kind, ApiFailureKind::TimeLimit);
        // Right after the TimeLimit the late 401 has not arrived yet, so the count is still 1.
        QCOMPARE(harness.client->consecutive401Count(), 1);
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTRY_COMPARE(harness.client->consecutive401Count(), 2);
    }

    void cancelAllEndsRequestsInFlight() {
        Harness harness(m_server->baseUrl() + "/api");
        m_server->setDefaultReply(ScriptServer::behaving(ScriptServer::Behaviour::NeverAnswer));
        // The task is held, not awaited. The server still logs the request before the task is
        // awaited, so the request is already in flight when cancelAll runs.
        auto pending = harness.client->getServers();
        QTRY_COMPARE(m_server->requests().size(), 1);
        harness.client->cancelAll();
        const auto result = awaitTask(std::move(pending));
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().kind, ApiFailureKind::Cancelled);
    }

    // Requests in flight together share one count, in the order their answers arrive.
    void parallel401sCountTogether() {
        Harness harness(m_server->baseUrl() + "/api");
        int started = 0;
        harness.client->setUnauthorizedSessionCallback([&started]() -> QCoro::Task<> {
            ++started;
            co_return;
        });
        m_server->setDefaultReply(ScriptServer::json(401, R"({"error":"Unauthorized"})"));
        // All three are started before any is awaited. Their three 401s reach the count together,
        // start the callback once and reset the count to 0, as in the "three in a row" row.
        auto a = harness.client->getServers();
        auto b = harness.client->getPlans();
        auto c = harness.client->getDevices();
        QVERIFY(!awaitTask(std::move(a)).ok());
        QVERIFY(!awaitTask(std::move(b)).ok());
        QVERIFY(!awaitTask(std::move(c)).ok());
        QCOMPARE(started, 1);
        QCOMPARE(harness.client->consecutive401Count(), 0);
    }

    // A certificate nobody vouches for is refused before any request goes out; once trusted,
    // the same server answers.
    void tlsCertificatesAreVerified() {
        QTemporaryDir dir;
        const QString keyPath = dir.filePath("key.pem");
        const QString certPath = dir.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath,
                                  "-out", certPath, "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        // value(0) gives a null certificate if the file holds none, and the server setup would
        // then fail.
        const QSslCertificate certificate = QSslCertificate::fromPath(certPath).value(0);
        QFile keyFile(keyPath);
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        ScriptServer secure;
        QVERIFY(secure.listen(&tls));
        secure.setDefaultReply(ScriptServer::json(200, R"({"data":{"id":"u"}})"));

        Harness untrusting(secure.baseUrl() + "/api");
        const auto refused = awaitTask(untrusting.client->getProfile());
        QVERIFY(!refused.ok());
        QCOMPARE(refused.failure().kind, ApiFailureKind::ConnectionError);
        // No request was logged because the connection failed during the handshake, before any
        // HTTP was exchanged.
        QCOMPARE(secure.requests().size(), 0);

        // The default configuration is process-wide, so the original is kept and put back.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        // This harness is built and used while the trusting default is in place.
        Harness trusted(secure.baseUrl() + "/api");
        const auto answered = awaitTask(trusted.client->getProfile());
        // Restored before the checks, because a failing QVERIFY returns from the test at once and
        // would skip any later restore.
        QSslConfiguration::setDefaultConfiguration(original);
        QVERIFY2(answered.ok(), qPrintable(answered.ok() ? QString() : answered.failure().message));
        QCOMPARE(secure.requests().size(), 1);
    }

    // Only https, or http on a loopback host, is ever contacted.
    void unacceptableBaseIsRefusedUnsent() {
        // The ftp base still points at the live server's port, so any request that got out would
        // show up in requests().
        Harness harness(QStringLiteral("ftp://127.0.0.1:%1/api").arg(m_server->port()));
        const auto result = awaitTask(harness.client->getProfile());
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().kind, ApiFailureKind::ConnectionError);
        QVERIFY(result.failure().message.contains("refused"));
        QCOMPARE(m_server->requests().size(), 0);
    }

private:
    // Maps each failures() scenario to a scripted reply. Unlisted names, including the
    // dead-endpoint ones, get a plain 200 "{}".
    static ScriptServer::Reply replyFor(const QString &scenario) {
        using B = ScriptServer::Behaviour;
        // 4 MiB plus 16 characters inside a JSON string, so the body is over 4 MiB by more than
        // just its wrapper.
        const QByteArray huge = "{\"data\":\"" + QByteArray(4 * 1024 * 1024 + 16, 'x') + "\"}";
        if (scenario == "500 error") return ScriptServer::json(500, R"({"error":"Внутренняя ошибка"})");
        if (scenario == "409 limit") return ScriptServer::json(409, R"({"error":"DEVICE_LIMIT_REACHED:3"})");
        if (scenario == "401 html") return ScriptServer::json(401, "<html>no</html>");
        if (scenario == "502 html") return ScriptServer::json(502, "<html>Bad Gateway</html>");
        if (scenario == "400 numeric error") return ScriptServer::json(400, R"({"error":42})");
        if (scenario == "200 html") return ScriptServer::json(200, "<html>ok</html>");
        if (scenario == "200 list") return ScriptServer::json(200, R"([{"data":{}}])");
        if (scenario == "200 huge") return ScriptServer::json(200, huge);
        if (scenario == "401 huge") return ScriptServer::json(401, huge);
        if (scenario == "reset") return ScriptServer::behaving(B::Reset);
        if (scenario == "close") return ScriptServer::behaving(B::Close);
        if (scenario == "silent") return ScriptServer::behaving(B::NeverAnswer);
        // The redirect target is a different loopback host on port 9, so it is another origin from
        // the backend's.
        if (scenario == "redirect away") {
            ScriptServer::Reply moved = ScriptServer::json(302, "");
            moved.headers = {{"Location", "http://127.0.0.2:9/api/auth/profile"}};
            return moved;
        }
        return ScriptServer::json(200, "{}");
    }

    // Recreated in init and released in cleanup for every row.
    std::unique_ptr<ScriptServer> m_server;
};

// Runs the tests under a core application, without a GUI, giving the network and coroutine code an
// event loop.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
