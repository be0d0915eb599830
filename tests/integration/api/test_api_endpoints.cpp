/*
 * Checks each ApiClient operation against a scripted local HTTP server, comparing the exact
 * request it sends and the value it makes of the answer. Each data row names an operation, which
 * `invoke` maps to a fixed call, and gives the expected method, target, body, extra headers,
 * canned answer and described result. `init` builds a fresh server, storage holding token "tok-9",
 * and client for every test function and data row, so each check sees only its own requests.
 * Further slots cover answers of the wrong JSON shape, line breaks in header values, defaults for
 * missing answer fields and per-call time limits.
 */
#include "core/api/api_client.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/storage_service.h"

#include "await_task.h"
#include "script_server.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace velmoran;
using velmoran::testing::awaitTask;
using velmoran::testing::ScriptServer;

namespace {

const QString email = QStringLiteral("a@b.c");
const QString code = QStringLiteral("123456");
// Holds a double quote and a backslash so the login and register rows check JSON escaping: the
// body must carry "p\"w\\" inside the JSON string.
const QString password = QStringLiteral("p\"w\\");
const QString deviceId = QStringLiteral("dev-1");
// Typographic apostrophe and dash: kept as UTF-8 in JSON bodies, but the join row expects them as
// a plain "'" and "-" in the X-Device-Name header.
const QString deviceName = QString::fromUtf8("Ann\u2019s Mac \u2014 Pro");
const QString hostDeviceName = QString::fromUtf8("Мой Мак 🍎");

// Compact JSON of a variant. A QVariantMap keeps its keys sorted, so expected results list keys
// alphabetically whatever order the server sent them in, e.g. subscription, token, user.
QString json(const QVariant &value) {
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// Turns a result that carries no value into text: "ok" on success, otherwise the failure kind's
// name such as "typeError".
QString describe(const ApiDone &result) {
    return result ? QStringLiteral("ok") : ApiFailure::kindName(result.failure().kind);
}

// Text values such as the bind state come back as they are ("st-1"); any other value is shown as
// compact JSON, so a list of servers reads "[{"id":"s1"}]".
template <typename T>
QString describe(const ApiResult<T> &result) {
    if (!result) {
        return ApiFailure::kindName(result.failure().kind);
    }
    if constexpr (std::is_same_v<T, QString>) {
        return result.value();
    } else {
        return json(result.value());
    }
}

// Calls one operation by name with the fixed arguments above.
QString invoke(ApiClient &client, const QString &operation) {
    // Each branch waits for the call to finish, so exactly one request is on the server when
    // `endpoint` inspects it.
    if (operation == "sendEmailCode") return describe(awaitTask(client.sendEmailCode(email)));
    if (operation == "verifyEmailCode")
        return describe(awaitTask(client.verifyEmailCode(email, code, deviceId, deviceName)));
    if (operation == "login") return describe(awaitTask(client.login(email, password, deviceId, deviceName)));
    if (operation == "registerAccount")
        return describe(awaitTask(client.registerAccount(email, password, QStringLiteral("Ann"))));
    if (operation == "getProfile") return describe(awaitTask(client.getProfile()));
    if (operation == "registerDevice") return describe(awaitTask(client.registerDevice(deviceId, deviceName)));
    if (operation == "heartbeat") return describe(awaitTask(client.heartbeat(deviceId)));
    if (operation == "getDevicesPreview") return describe(awaitTask(client.getDevicesPreview(email, code)));
    if (operation == "deleteDevicePreview")
        return describe(awaitTask(client.deleteDevicePreview(email, code, QStringLiteral("d1"))));
    if (operation == "bindEmailSendCode") return describe(awaitTask(client.bindEmailSendCode(email)));
    if (operation == "bindEmailVerify") return describe(awaitTask(client.bindEmailVerify(email, code)));
    if (operation == "getTelegramBindToken") return describe(awaitTask(client.getTelegramBindToken()));
    if (operation == "syncBotSubscription") return describe(awaitTask(client.syncBotSubscription()));
    if (operation == "generateShareToken") return describe(awaitTask(client.generateShareToken()));
    if (operation == "joinWithShareToken")
        return describe(awaitTask(client.joinWithShareToken(QStringLiteral("sh-1"), deviceId, deviceName)));
    if (operation == "createQrSession") return describe(awaitTask(client.createQrSession()));
    // The "+", "&" and "=" must be percent-encoded (qr%2B1%26x%3D1) so the token stays one query
    // value and cannot add an "x" item.
    if (operation == "getQrStatus") return describe(awaitTask(client.getQrStatus(QStringLiteral("qr+1&x=1"))));
    if (operation == "confirmQr") return describe(awaitTask(client.confirmQr(QStringLiteral("qr-1"))));
    if (operation == "getServers") return describe(awaitTask(client.getServers()));
    // Empty lists, kill switch off and no server id: the expected target has no query at all.
    if (operation == "getConfig none") return describe(awaitTask(client.getConfig({}, {}, false, std::nullopt)));
    if (operation == "getConfig all")
        return describe(awaitTask(client.getConfig({"sber.ru", "gosuslugi.ru"}, {"ru.sber"}, true,
                                                   QStringLiteral("srv 1"))));
    if (operation == "getConfig kill switch")
        return describe(awaitTask(client.getConfig({}, {}, true, std::nullopt)));
    if (operation == "getConfig lists")
        return describe(awaitTask(client.getConfig({"a.ru"}, {"p.one", "p.two"}, false, std::nullopt)));
    // An empty but present server id still yields "serverId=", unlike std::nullopt, which leaves
    // the item out.
    if (operation == "getConfig empty server id")
        return describe(awaitTask(client.getConfig({}, {}, false, QString())));
    if (operation == "getDevices") return describe(awaitTask(client.getDevices()));
    if (operation == "removeDevice") return describe(awaitTask(client.removeDevice(QStringLiteral("42"))));
    // Slashes, dots and "?" in the id must be percent-encoded so it stays a single path segment
    // under /api/devices.
    if (operation == "removeDevice odd id")
        return describe(awaitTask(client.removeDevice(QStringLiteral("a/../b?x=1"))));
    if (operation == "getPlans") return describe(awaitTask(client.getPlans()));
    if (operation == "applyPromoCode") return describe(awaitTask(client.applyPromoCode(QStringLiteral("PROMO"))));
    // Aborts the whole run on a name no branch knows, so a mistyped operation in a data row cannot
    // pass silently.
    qFatal("unknown operation %s", qPrintable(operation));
}

} // namespace

class TestApiEndpoints final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before every test function and data row, so each row starts with an empty
    // request log.
    void init() {
        m_server = std::make_unique<ScriptServer>();
        QVERIFY(m_server->listen());
        m_storage = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(), m_preferences);
        // Every request must then carry "Authorization: Bearer tok-9";
        // `headerValuesCannotAddHeaders` overwrites it afterwards.
        QVERIFY(awaitTask(m_storage->saveToken(QStringLiteral("tok-9"))).ok());
        // The identifier the storage hands out; every request must carry it in X-Device-Id, and
        // "{id}" in the header column stands for it.
        m_deviceId = awaitTask(m_storage->getDeviceId()).value();
        // The callbacks read storage at request time, so a token saved after construction is used
        // by the next call.
        ApiCredentials credentials{
            [this] { return m_storage->getToken(); },
            [this] { return m_storage->getDeviceId(); },
            [] { return hostDeviceName; },
        };
        // The "/api" prefix is why every expected target starts with /api.
        m_client = std::make_unique<ApiClient>(m_server->baseUrl() + "/api", std::move(credentials));
    }

    // Tears down in reverse: the client goes first because its callbacks capture `this` and use
    // `m_storage`; the server goes last.
    void cleanup() {
        m_client.reset();
        m_storage.reset();
        m_server.reset();
    }

    // Body "-" means no body at all; headers name the operation's own headers ("{id}" is the
    // stored device identifier).
    void endpoint_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");
        // The body is compared byte for byte, so key order matters: sign-in bodies send name,
        // platform, deviceId, while registerDevice sends name, deviceId, platform.
        const QByteArray device = R"({"name":"Ann’s Mac — Pro","platform":"macos","deviceId":"dev-1"})";
        const QByteArray signIn = R"({"data":{"token":"t1","user":{"id":"u"},"subscription":null}})";
        // Same content as `signIn`, with keys sorted as `describe` prints a map.
        const QString signInResult = R"({"data":{"subscription":null,"token":"t1","user":{"id":"u"}}})";
        const QByteArray empty = R"({"data":{}})";

        QTest::newRow("sendEmailCode") << "sendEmailCode" << QByteArray("POST") << QByteArray("/api/auth/send-code")
            << QByteArray(R"({"email":"a@b.c"})") << QStringList() << QByteArray(R"({"success":true})") << "ok";
        QTest::newRow("verifyEmailCode") << "verifyEmailCode" << QByteArray("POST") << QByteArray("/api/auth/verify-code")
            << (R"({"email":"a@b.c","code":"123456","device":)" + device + "}") << QStringList() << signIn << signInResult;
        QTest::newRow("login") << "login" << QByteArray("POST") << QByteArray("/api/auth/login")
            << ("{\"email\":\"a@b.c\",\"password\":\"p\\\"w\\\\\",\"device\":" + device + "}") << QStringList() << signIn
            << signInResult;
        QTest::newRow("registerAccount") << "registerAccount" << QByteArray("POST") << QByteArray("/api/auth/register")
            << QByteArray("{\"email\":\"a@b.c\",\"password\":\"p\\\"w\\\\\",\"name\":\"Ann\"}") << QStringList()
            << QByteArray(R"({"data":{"token":"t2"}})") << R"({"data":{"token":"t2"}})";
        QTest::newRow("getProfile") << "getProfile" << QByteArray("GET") << QByteArray("/api/auth/profile")
            << QByteArray("-") << QStringList() << QByteArray(R"({"data":{"id":"u","subscription":null}})")
            << R"({"data":{"id":"u","subscription":null}})";
        QTest::newRow("registerDevice") << "registerDevice" << QByteArray("POST") << QByteArray("/api/devices/register")
            << QByteArray(R"({"name":"Ann’s Mac — Pro","deviceId":"dev-1","platform":"macos"})") << QStringList()
            << empty << "ok";
        QTest::newRow("heartbeat") << "heartbeat" << QByteArray("POST") << QByteArray("/api/devices/heartbeat")
            << QByteArray(R"({"deviceId":"dev-1"})") << QStringList() << empty << "ok";
        QTest::newRow("getDevicesPreview") << "getDevicesPreview" << QByteArray("POST")
            << QByteArray("/api/auth/devices-preview") << QByteArray(R"({"email":"a@b.c","code":"123456"})")
            << QStringList() << QByteArray(R"({"data":{"devices":[{"id":"d1"}]}})") << R"({"devices":[{"id":"d1"}]})";
        QTest::newRow("deleteDevicePreview") << "deleteDevicePreview" << QByteArray("DELETE")
            << QByteArray("/api/auth/devices-preview")
            << QByteArray(R"({"email":"a@b.c","code":"123456","deviceId":"d1"})") << QStringList() << empty << "ok";
        QTest::newRow("bindEmailSendCode") << "bindEmailSendCode" << QByteArray("POST")
            << QByteArray("/api/auth/bind-email/send-code") << QByteArray(R"({"email":"a@b.c"})") << QStringList()
            << empty << "ok";
        QTest::newRow("bindEmailVerify") << "bindEmailVerify" << QByteArray("POST")
            << QByteArray("/api/auth/bind-email/verify") << QByteArray(R"({"email":"a@b.c","code":"123456"})")
            << QStringList() << empty << "ok";
        // An empty QByteArray, unlike "-", demands an empty body with a Content-Length of exactly
        // "0".
        QTest::newRow("getTelegramBindToken") << "getTelegramBindToken" << QByteArray("POST")
            << QByteArray("/api/auth/telegram-bind-token") << QByteArray() << QStringList()
            << QByteArray(R"({"data":{"state":"st-1"}})") << "st-1";
        QTest::newRow("syncBotSubscription") << "syncBotSubscription" << QByteArray("POST")
            << QByteArray("/api/auth/sync-bot-subscription") << QByteArray() << QStringList() << empty << "ok";
        QTest::newRow("generateShareToken") << "generateShareToken" << QByteArray("POST") << QByteArray("/api/auth/share")
            << QByteArray() << QStringList()
            << QByteArray(R"({"data":{"token":null,"expiresAt":"2030-01-01T00:00:00Z"}})")
            << R"({"expiresAt":"2030-01-01T00:00:00Z","token":null})";
        // Only this row and createQrSession list device headers, and both take the platform
        // "macos".
        QTest::newRow("joinWithShareToken") << "joinWithShareToken" << QByteArray("POST") << QByteArray("/api/auth/join")
            << QByteArray(R"({"token":"sh-1"})")
            << QStringList{"X-Device-Id: {id}", "X-Device-Name: Ann's Mac - Pro", "X-Device-Platform: macos"}
            << signIn << signInResult;
        QTest::newRow("createQrSession") << "createQrSession" << QByteArray("POST") << QByteArray("/api/qr/create")
            << QByteArray()
            << QStringList{"X-Device-Id: {id}", "X-Device-Name: ??? ??? ??", "X-Device-Platform: macos"}
            << QByteArray(R"({"data":{"token":"qr-1","ttl":90}})") << R"({"token":"qr-1","ttl":90})";
        QTest::newRow("getQrStatus") << "getQrStatus" << QByteArray("GET") << QByteArray("/api/qr/status?token=qr%2B1%26x%3D1")
            << QByteArray("-") << QStringList() << QByteArray(R"({"data":{"status":"pending"}})")
            << R"({"status":"pending"})";
        QTest::newRow("confirmQr") << "confirmQr" << QByteArray("POST") << QByteArray("/api/qr/confirm")
            << QByteArray(R"({"token":"qr-1"})") << QStringList()
            << QByteArray(R"({"data":{"deviceName":"TV"}})") << R"({"deviceName":"TV"})";
        QTest::newRow("getServers") << "getServers" << QByteArray("GET") << QByteArray("/api/servers") << QByteArray("-")
            << QStringList() << QByteArray(R"({"data":[{"id":"s1"}]})") << R"([{"id":"s1"}])";
        QTest::newRow("getConfig without members has no query") << "getConfig none" << QByteArray("GET")
            << QByteArray("/api/config") << QByteArray("-") << QStringList() << QByteArray(R"({"data":{"config":{}}})")
            << R"({"config":{}})";
        // Query items come in a fixed order (serverId, excluded, packages, killSwitch); list
        // members are joined by a comma sent as %2C, and the space in "srv 1" is sent as %20.
        QTest::newRow("getConfig with every member") << "getConfig all" << QByteArray("GET")
            << QByteArray("/api/config?serverId=srv%201&excluded=sber.ru%2Cgosuslugi.ru&packages=ru.sber&killSwitch=true")
            << QByteArray("-") << QStringList() << empty << "{}";
        QTest::newRow("getConfig with the kill switch only") << "getConfig kill switch" << QByteArray("GET")
            << QByteArray("/api/config?killSwitch=true") << QByteArray("-") << QStringList() << empty << "{}";
        QTest::newRow("getConfig with lists, kill switch off") << "getConfig lists" << QByteArray("GET")
            << QByteArray("/api/config?excluded=a.ru&packages=p.one%2Cp.two") << QByteArray("-") << QStringList()
            << empty << "{}";
        QTest::newRow("getConfig with an empty server id") << "getConfig empty server id" << QByteArray("GET")
            << QByteArray("/api/config?serverId=") << QByteArray("-") << QStringList() << empty << "{}";
        QTest::newRow("getDevices") << "getDevices" << QByteArray("GET") << QByteArray("/api/devices") << QByteArray("-")
            << QStringList() << QByteArray(R"({"data":[]})") << "[]";
        QTest::newRow("removeDevice") << "removeDevice" << QByteArray("DELETE") << QByteArray("/api/devices/42")
            << QByteArray("-") << QStringList() << empty << "ok";
        QTest::newRow("removeDevice keeps the id one segment") << "removeDevice odd id" << QByteArray("DELETE")
            << QByteArray("/api/devices/a%2F..%2Fb%3Fx%3D1") << QByteArray("-") << QStringList() << empty << "ok";
        QTest::newRow("getPlans") << "getPlans" << QByteArray("GET") << QByteArray("/api/subscription/plans")
            << QByteArray("-") << QStringList() << QByteArray(R"({"data":[{"id":"p1"}]})") << R"([{"id":"p1"}])";
        QTest::newRow("applyPromoCode") << "applyPromoCode" << QByteArray("POST") << QByteArray("/api/promo/apply")
            << QByteArray(R"({"code":"PROMO"})") << QStringList() << QByteArray(R"({"data":{"daysAdded":7}})")
            << R"({"daysAdded":7})";
    }

    void endpoint() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, headers);
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);
        // Every request in this row gets the same status-200 answer.
        m_server->setDefaultReply(ScriptServer::json(200, answer));

        QCOMPARE(invoke(*m_client, operation), result);

        // Exactly one request: no retry or extra call may follow.
        QCOMPARE(m_server->requests().size(), 1);
        const ScriptServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, target);
        // With "-" a missing Content-Length passes too, since toInt() of an empty value is 0.
        if (body == "-") {
            QVERIFY(request.body.isEmpty());
            QVERIFY(request.header("Content-Length").toInt() == 0);
        } else {
            QCOMPARE(request.body, body);
            QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
        }
        // Checked for every operation, including GET and DELETE without a body.
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-9"));
        QCOMPARE(request.header("X-Device-Id"), m_deviceId.toUtf8());
        for (const QString &line : headers) {
            // Splits at the first ": "; a value containing ": " stays whole, because section from
            // field 1 takes everything to the end.
            const QString name = line.section(QStringLiteral(": "), 0, 0);
            QString value = line.section(QStringLiteral(": "), 1);
            value.replace(QStringLiteral("{id}"), m_deviceId);
            QCOMPARE(request.header(name.toLatin1()), value.toUtf8());
        }
        // All other operations must not send the name or platform headers.
        if (!operation.startsWith("joinWith") && !operation.startsWith("createQr")) {
            QVERIFY(!request.hasHeader("X-Device-Name"));
            QVERIFY(!request.hasHeader("X-Device-Platform"));
        }
    }

    // "data" (or the whole answer) of another kind than the operation promises.
    void answerShape_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");
        QTest::newRow("list expected, object given") << "getServers" << QByteArray(R"({"data":{}})") << "typeError";
        QTest::newRow("list expected, null given") << "getPlans" << QByteArray(R"({"data":null})") << "typeError";
        QTest::newRow("list expected, data missing") << "getDevices" << QByteArray("{}") << "typeError";
        QTest::newRow("object expected, list given") << "getDevicesPreview" << QByteArray(R"({"data":[]})") << "typeError";
        QTest::newRow("object expected, text given") << "getConfig none" << QByteArray(R"({"data":"x"})") << "typeError";
        QTest::newRow("state not a text") << "getTelegramBindToken" << QByteArray(R"({"data":{"state":5}})") << "typeError";
        QTest::newRow("whole answer a list") << "getProfile" << QByteArray("[]") << "typeError";
        QTest::newRow("whole answer not JSON") << "verifyEmailCode" << QByteArray("token=t1") << "typeError";
        QTest::newRow("whole answer empty") << "login" << QByteArray("") << "typeError";
        QTest::newRow("nothing read: not JSON is fine") << "sendEmailCode" << QByteArray("OK") << "ok";
        QTest::newRow("nothing read: empty is fine") << "heartbeat" << QByteArray("") << "ok";
    }

    void answerShape() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);
        m_server->setDefaultReply(ScriptServer::json(200, answer));
        QCOMPARE(invoke(*m_client, operation), result);
    }

    // Line breaks in a device name or a stored token must not end the header line.
    void headerValuesCannotAddHeaders() {
        // Replaces "tok-9"; the client's callback reads it on the next call.
        QVERIFY(awaitTask(m_storage->saveToken(QStringLiteral("tok\r\nX-Injected: 1"))).ok());
        m_server->setDefaultReply(ScriptServer::json(200, R"({"data":{}})"));
        const auto joined = awaitTask(m_client->joinWithShareToken(
            QStringLiteral("sh-1"), deviceId, QStringLiteral("Box\r\nX-Forged: yes")));
        QVERIFY(joined.ok());
        const ScriptServer::Request request = m_server->requests().first();
        QVERIFY(!request.hasHeader("X-Injected"));
        QVERIFY(!request.hasHeader("X-Forged"));
        // Each CR and LF arrives as "?", so the injected text stays inside the one header value.
        QCOMPARE(request.header("X-Device-Name"), QByteArray("Box??X-Forged: yes"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok??X-Injected: 1"));
    }

    // Replies are served in queue order: two QR sessions, then two device previews.
    void readingsWithDefaults() {
        m_server->enqueue(ScriptServer::json(200, R"({"data":{"token":"qr-1"}})"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":{"token":"qr-2","ttl":45}})"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":{}})"));
        m_server->enqueue(ScriptServer::json(200, R"({"data":{"devices":[{"id":"d1","platform":"ios"}]}})"));
        const auto noTtl = awaitTask(m_client->createQrSession());
        const auto withTtl = awaitTask(m_client->createQrSession());
        // A session answer without "ttl" reads as 120 seconds.
        QCOMPARE(ApiClient::qrSessionTtl(noTtl.value()), 120);
        QCOMPARE(ApiClient::qrSessionTtl(withTtl.value()), 45);
        const auto noDevices = awaitTask(m_client->getDevicesPreview(email, code));
        const auto someDevices = awaitTask(m_client->getDevicesPreview(email, code));
        // Data without "devices" reads as an empty list, not a failure.
        QCOMPARE(ApiClient::previewDevices(noDevices.value()), QVariantList());
        QCOMPARE(ApiClient::previewDevices(someDevices.value()).size(), 1);
    }

    // The reply waits 1500 ms: a 200 ms call limit must fail with TimeLimit, while 5000 ms leaves
    // room to succeed.
    void callersTimeLimit() {
        ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":{"config":{}}})");
        slow.delayMs = 1500;
        m_server->setDefaultReply(slow);
        const auto limited = awaitTask(
            m_client->getConfig({}, {}, false, std::nullopt, std::chrono::milliseconds(200)));
        QVERIFY(!limited.ok());
        QCOMPARE(limited.failure().kind, ApiFailureKind::TimeLimit);
        const auto patient = awaitTask(
            m_client->getConfig({}, {}, false, std::nullopt, std::chrono::milliseconds(5000)));
        QVERIFY(patient.ok());
    }

private:
    // Declared first, so it is built before and destroyed after the storage that is given it.
    MemoryPreferencesStore m_preferences;
    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ApiClient> m_client;
    QString m_deviceId;
};

QTEST_GUILESS_MAIN(TestApiEndpoints)
#include "test_api_endpoints.moc"
