/*
 * Runs the API client against a backend process started once in initTestCase. Each test builds
 * fresh Installations, and each one holds in-memory stores, a device id and a client whose
 * credentials read the stored token and id. Tests sign in, keep the session token through keep,
 * call further operations, and parse the answers into User, Device, Server and Plan records. Every
 * call is awaited synchronously through awaitTask. Codes the backend would send by e-mail are read
 * back from its outbox.
 */
#include "core/api/api_client.h"
#include "core/models/device.h"
#include "core/models/plan.h"
#include "core/models/record_list.h"
#include "core/models/server.h"
#include "core/models/user.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/storage_service.h"

#include "await_task.h"
#include "backend_fixture.h"

#include <QtTest>

#include <memory>

using namespace velmoran;
using velmoran::testing::awaitTask;

namespace {

// One installation: its own stores and client, talking to the stand-in backend.
struct Installation final {
    // It is passed into storage's initializer, so it must be declared first, because members are
    // built in declaration order.
    MemoryPreferencesStore preferences;
    StorageService storage{std::make_unique<MemorySecureStore>(), preferences};
    std::unique_ptr<ApiClient> client;
    QString deviceId;

    explicit Installation(const QString &apiBase) {
        // The lambdas hold this and read storage on each request, so they see whatever token keep
        // stored last. An Installation must therefore not be moved.
        ApiCredentials credentials{
            [this] { return storage.getToken(); },
            [this] { return storage.getDeviceId(); },
            [] { return QStringLiteral("Test Box"); },
        };
        client = std::make_unique<ApiClient>(apiBase, std::move(credentials));
        // Read once, so the tests can pass the same id to sign-in calls and find this installation
        // in device lists.
        deviceId = awaitTask(storage.getDeviceId()).value();
    }

    // Keeps the session token of a sign-in answer, as the sign-in screens do.
    bool keep(const ApiResult<QVariantMap> &signIn) {
        // Takes data.token from the answer. A failed answer, a missing token or a failed save each
        // give false, so QVERIFY on keep checks sign-in and storage together.
        const QString token = signIn ? signIn->value("data").toMap().value("token").toString() : QString();
        return !token.isEmpty() && awaitTask(storage.saveToken(token)).ok();
    }
};

template <typename T>
QByteArray why(const ApiResult<T> &result) {
    // Gives "kind: message / errorText" for a failed result, and an empty text for a successful
    // one.
    return result ? QByteArray() : (ApiFailure::kindName(result.failure().kind) + ": " +
                                    result.failure().message + " / " + result.failure().errorText())
                                       .toUtf8();
}

} // namespace

// The client against the real stand-in backend: every operation, with the records built from
// its answers.
class TestApiBackend final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One backend process serves every slot, so state one slot leaves on the backend is seen by
    // the later ones.
    void initTestCase() { QVERIFY(m_backend.start()); }

    void emailCodeSession() {
        Installation app(apiBase());
        const QString email = QStringLiteral("fresh@example.org");
        QVERIFY(awaitTask(app.client->sendEmailCode(email, app.client->timings().sendCodeLimit)).ok());
        // Reads the code the backend would have e-mailed, from its outbox.
        const QString code = m_backend.outboxCode(email);
        const auto signIn = awaitTask(app.client->verifyEmailCode(email, code, app.deviceId,
                                                                  QStringLiteral("Unknown Device")));
        QVERIFY2(app.keep(signIn), why(signIn));
        QVERIFY(User::fromJson(signIn->value("data").toMap().value("user").toMap()).ok());

        const auto profile = awaitTask(app.client->getProfile(app.client->timings().profileLimit));
        QVERIFY2(profile.ok(), why(profile));
        const auto user = User::fromJson(profile->value("data").toMap());
        QVERIFY(user.ok());
        QCOMPARE(user->email(), email);

        QVERIFY(awaitTask(app.client->registerDevice(app.deviceId, QStringLiteral("Test Box"))).ok());
        QVERIFY(awaitTask(app.client->heartbeat(app.deviceId)).ok());

        const auto devices = awaitTask(app.client->getDevices());
        QVERIFY2(devices.ok(), why(devices));
        // Wraps the answer in a QVariant so recordsFromJson can build Device records. This
        // installation's own id must be among them after registerDevice.
        const auto records = recordsFromJson<Device>(QVariant(devices.value()));
        QVERIFY(records.ok());
        QVERIFY(std::any_of(records->begin(), records->end(),
                            [&](const Device &d) { return d.deviceId() == app.deviceId; }));

        const auto state = awaitTask(app.client->getTelegramBindToken());
        QVERIFY2(state.ok() && !state->isEmpty(), why(state));
        QVERIFY(awaitTask(app.client->syncBotSubscription()).ok());

        const QString other = QStringLiteral("bound@example.org");
        QVERIFY(awaitTask(app.client->bindEmailSendCode(other)).ok());
        const auto bound = awaitTask(app.client->bindEmailVerify(other, m_backend.outboxCode(other)));
        QVERIFY2(bound.ok(), why(bound));
    }

    void catalogue() {
        Installation app(apiBase());
        QVERIFY(app.keep(awaitTask(app.client->login(QStringLiteral("paid@example.org"),
                                                     QStringLiteral("correct-horse"), app.deviceId,
                                                     QStringLiteral("Test Box")))));
        const auto servers = awaitTask(app.client->getServers());
        QVERIFY2(servers.ok(), why(servers));
        const auto serverRecords = recordsFromJson<Server>(QVariant(servers.value()));
        QVERIFY(serverRecords.ok());
        // The backend's catalogue is expected to list exactly four servers.
        QCOMPARE(serverRecords->size(), 4);

        const auto config = awaitTask(app.client->getConfig({"sber.ru", "gosuslugi.ru"}, {}, true,
                                                            QStringLiteral("de-1"),
                                                            app.client->timings().configLimit));
        QVERIFY2(config.ok(), why(config));
        QCOMPARE(config->value("config").typeId(), int(QMetaType::QVariantMap));
        // The config answer must name the same server that was asked for.
        QCOMPARE(config->value("serverInfo").toMap().value("id").toString(), QStringLiteral("de-1"));

        const auto plans = awaitTask(app.client->getPlans());
        QVERIFY2(plans.ok(), why(plans));
        QVERIFY(recordsFromJson<Plan>(QVariant(plans.value())).ok());

        const auto promo = awaitTask(app.client->applyPromoCode(QStringLiteral("VELMORAN30")));
        QVERIFY2(promo.ok(), why(promo));
        // The promo code adds 30 days. An unknown code fails as BadAnswer and still carries an
        // error text.
        QCOMPARE(promo->value("daysAdded").toLongLong(), 30);
        const auto unknown = awaitTask(app.client->applyPromoCode(QStringLiteral("NO-SUCH-CODE")));
        QVERIFY(!unknown.ok());
        QCOMPARE(unknown.failure().kind, ApiFailureKind::BadAnswer);
        QVERIFY(!unknown.failure().errorText().isEmpty());
    }

    void registrationAndWrongPassword() {
        Installation app(apiBase());
        const auto registered = awaitTask(app.client->registerAccount(
            QStringLiteral("new@example.org"), QStringLiteral("long-enough-1"), QStringLiteral("Ann")));
        QVERIFY2(app.keep(registered), why(registered));
        // Sign-in code raises suppress401 around its own requests: a wrong password does not count.
        app.client->setSuppress401(true);
        const auto wrong = awaitTask(app.client->login(QStringLiteral("paid@example.org"),
                                                       QStringLiteral("wrong"), app.deviceId,
                                                       QStringLiteral("Test Box")));
        // Lowered again right after the call. A count of 0 shows that the refused login added no
        // 401 to the run.
        app.client->setSuppress401(false);
        QVERIFY(!wrong.ok());
        QCOMPARE(wrong.failure().statusCode, std::optional<int>(401));
        QCOMPARE(app.client->consecutive401Count(), 0);
    }

    void sharingAndQr() {
        Installation owner(apiBase());
        QVERIFY(owner.keep(awaitTask(owner.client->login(QStringLiteral("paid@example.org"),
                                                         QStringLiteral("correct-horse"), owner.deviceId,
                                                         QStringLiteral("Owner")))));
        // The owner creates a share token, and a second installation joins with it and keeps the
        // session. Joining again with the same token fails with an error text.
        const auto share = awaitTask(owner.client->generateShareToken());
        QVERIFY2(share.ok(), why(share));
        Installation joiner(apiBase());
        const auto joined = awaitTask(joiner.client->joinWithShareToken(
            share->value("token").toString(), joiner.deviceId, QString::fromUtf8("Мой — Мак")));
        QVERIFY2(joiner.keep(joined), why(joined));
        const auto again = awaitTask(joiner.client->joinWithShareToken(
            share->value("token").toString(), joiner.deviceId, QStringLiteral("Unknown Device")));
        QVERIFY(!again.ok());
        QVERIFY(!again.failure().errorText().isEmpty());

        // A third installation shows the QR. Its session starts as waiting; after the owner
        // confirms it, the status is confirmed and carries a token.
        Installation tv(apiBase());
        const auto session = awaitTask(tv.client->createQrSession());
        QVERIFY2(session.ok(), why(session));
        const QString qrToken = session->value("token").toString();
        QVERIFY(ApiClient::qrSessionTtl(session.value()) > 0);
        const auto waiting = awaitTask(tv.client->getQrStatus(qrToken));
        QVERIFY2(waiting.ok(), why(waiting));
        QCOMPARE(waiting->value("status").toString(), QStringLiteral("waiting"));
        const auto confirmed = awaitTask(owner.client->confirmQr(qrToken));
        QVERIFY2(confirmed.ok(), why(confirmed));
        // This is the name that every Installation's credentials report.
        QCOMPARE(confirmed->value("deviceName").toString(), QStringLiteral("Test Box"));
        const auto status = awaitTask(tv.client->getQrStatus(qrToken));
        QVERIFY2(status.ok(), why(status));
        QCOMPARE(status->value("status").toString(), QStringLiteral("confirmed"));
        QVERIFY(!status->value("token").toString().isEmpty());
    }

    // A device removed from the account: its next requests are refused, and the third 401 in a
    // row starts the forced sign-out.
    void removedDeviceIsSignedOut() {
        const QString email = QStringLiteral("duo@example.org");
        Installation first(apiBase());
        Installation second(apiBase());
        QVERIFY(first.keep(awaitTask(first.client->login(email, QStringLiteral("correct-horse"),
                                                         first.deviceId, QStringLiteral("First")))));
        QVERIFY(second.keep(awaitTask(second.client->login(email, QStringLiteral("correct-horse"),
                                                           second.deviceId, QStringLiteral("Second")))));
        // The limit of two is reached: a third device gets the limit code, and frees a slot through
        // the preview with an e-mail code.
        Installation third(apiBase());
        QVERIFY(awaitTask(third.client->sendEmailCode(email)).ok());
        const QString code = m_backend.outboxCode(email);
        const auto refused = awaitTask(third.client->verifyEmailCode(email, code, third.deviceId,
                                                                     QStringLiteral("Unknown Device")));
        QVERIFY(!refused.ok());
        // The third device is refused with an error text that starts with DEVICE_LIMIT_REACHED.
        // The same code then opens a preview that lists both signed-in devices.
        QVERIFY2(refused.failure().errorText().startsWith("DEVICE_LIMIT_REACHED"), why(refused));
        const auto preview = awaitTask(third.client->getDevicesPreview(email, code));
        QVERIFY2(preview.ok(), why(preview));
        const QVariantList listed = ApiClient::previewDevices(preview.value());
        QCOMPARE(listed.size(), 2);
        QString secondRow;
        // Finds the entry named Second and deletes it by its entry id, which frees a slot, so the
        // same code then signs the third device in.
        for (const QVariant &entry : listed) {
            if (entry.toMap().value("name").toString() == QStringLiteral("Second")) {
                secondRow = entry.toMap().value("id").toString();
            }
        }
        QVERIFY(!secondRow.isEmpty());
        QVERIFY(awaitTask(third.client->deleteDevicePreview(email, code, secondRow)).ok());
        QVERIFY(third.keep(awaitTask(third.client->verifyEmailCode(email, code, third.deviceId,
                                                                   QStringLiteral("Unknown Device")))));

        int signOuts = 0;
        // Counts sign-out callbacks. Three refused profile requests in a row must trigger exactly
        // one.
        second.client->setUnauthorizedSessionCallback([&signOuts]() -> QCoro::Task<> {
            ++signOuts;
            co_return;
        });
        for (int i = 0; i < 3; ++i) {
            const auto profile = awaitTask(second.client->getProfile());
            QVERIFY(!profile.ok());
            QCOMPARE(profile.failure().statusCode, std::optional<int>(401));
            // Each refusal is a 401 whose error text is DEVICE_REMOVED, for the second device that
            // lost its slot.
            QCOMPARE(profile.failure().errorText(), QStringLiteral("DEVICE_REMOVED"));
        }
        QCOMPARE(signOuts, 1);

        // The devices screen removes by the entry's id.
        const auto devices = awaitTask(first.client->getDevices());
        QVERIFY2(devices.ok(), why(devices));
        QString thirdRow;
        // Matches the entry by deviceId, but removes it by the entry's id, which is the id
        // removeDevice takes.
        for (const QVariant &entry : devices.value()) {
            if (entry.toMap().value("deviceId").toString() == third.deviceId) {
                thirdRow = entry.toMap().value("id").toString();
            }
        }
        QVERIFY(!thirdRow.isEmpty());
        QVERIFY(awaitTask(first.client->removeDevice(thirdRow)).ok());
        // Once removed, the third installation's next request is refused with DEVICE_REMOVED, as
        // the second's were.
        QCOMPARE(awaitTask(third.client->getProfile()).failure().errorText(), QStringLiteral("DEVICE_REMOVED"));
    }

private:
    // Every API path lies under /api on the backend's base URL.
    [[nodiscard]] QString apiBase() const { return m_backend.baseUrl() + QStringLiteral("/api"); }

    velmoran::tests::BackendProcess m_backend;
};

QTEST_GUILESS_MAIN(TestApiBackend)
#include "test_api_backend.moc"
