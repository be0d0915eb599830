/*
 * Tests StorageService over in-memory, scripted and platform secure stores, with memory or
 * file-backed preference stores. It covers token and cache round trips, what sign-out deletions
 * leave behind, recovery when a secure write fails, error propagation, and creation and
 * persistence of the device identifier. Each service call returns a QCoro task that awaitTask runs
 * to completion. ScriptedSecureStore logs every call and fails a set number of deletes or writes,
 * so the recovery path can be compared call by call. The device identifier is kept in the
 * preferences store under device_id.
 */
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/platform_secure_store.h"
#include "core/storage/settings_preferences_store.h"
#include "core/storage/storage_service.h"
#include "core/utils/device_identity.h"

#include <QTemporaryDir>
#include <QtTest>

#include "await_task.h"

#include <qcorotask.h>

using namespace velmoran;
using velmoran::testing::awaitTask;

namespace {

// A memory store whose next deletes or writes can be told to fail; it records every call.
class ScriptedSecureStore final : public SecureStore {
public:
    // These count the next remove or write calls that return a SECURE_STORE error without reaching
    // values. Each failure decrements its count, so a value of 1 fails exactly the next such call.
    int failDeletes = 0;
    int failWrites = 0;
    // Each read, write and remove appends "read", "write" or "delete" plus the key, including
    // calls that then fail.
    QStringList calls;
    MemorySecureStore values;

    QCoro::Task<Result<std::optional<QString>>> read(QString key) override {
        calls << QStringLiteral("read ") + key;
        // Reads and successful writes and removes are forwarded to values, so stored data behaves
        // as in MemorySecureStore.
        auto reading = values.read(key);
        auto result = co_await reading;
        co_return result;
    }

    QCoro::Task<Done> write(QString key, QString value) override {
        calls << QStringLiteral("write ") + key;
        if (failWrites > 0) {
            --failWrites;
            co_return Error{QStringLiteral("SECURE_STORE"), QStringLiteral("refused"), {}};
        }
        auto writing = values.write(key, value);
        auto result = co_await writing;
        co_return result;
    }

    QCoro::Task<Done> remove(QString key) override {
        calls << QStringLiteral("delete ") + key;
        if (failDeletes > 0) {
            --failDeletes;
            co_return Error{QStringLiteral("SECURE_STORE"), QStringLiteral("refused"), {}};
        }
        auto removing = values.remove(key);
        auto result = co_await removing;
        co_return result;
    }
};

// Reads a key directly from the service's secure store, mapping a read error and an absent key
// alike to nullopt.
std::optional<QString> valueOf(StorageService &storage, const QString &key) {
    const auto result = awaitTask(storage.secureStore().read(key));
    return result ? result.value() : std::nullopt;
}

// These are globals because a QtMessageHandler is a plain function pointer and cannot capture. The
// test resets the count before installing the handler.
int g_storageWarnings = 0;
QtMessageHandler g_previousHandler = nullptr;

void countStorageWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtWarningMsg && QByteArray(context.category) == "velmoran.storage") {
        ++g_storageWarnings;
    }
    // Every message is still passed on to the handler that was installed before.
    g_previousHandler(type, context, text);
}

} // namespace

class TestStorageService final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshInstallation() {
        MemoryPreferencesStore preferences;
        StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
        const auto token = awaitTask(storage.getToken());
        QVERIFY(token.ok());
        QVERIFY(!token.value().has_value());
        const auto has = awaitTask(storage.hasToken());
        QVERIFY(has.ok());
        QCOMPARE(has.value(), false);
        QVERIFY(!awaitTask(storage.getProfileCache()).value().has_value());
        QVERIFY(!awaitTask(storage.getVpnConfigCache()).value().has_value());

        // The first call creates the identifier and writes it to preferences under device_id. The
        // next call returns the same value.
        const auto first = awaitTask(storage.getDeviceId());
        QVERIFY(first.ok());
        QVERIFY(DeviceIdentity::isIdentifier(first.value()));
        QCOMPARE(preferences.text(QStringLiteral("device_id")), std::optional<QString>(first.value()));
        QCOMPARE(awaitTask(storage.getDeviceId()).value(), first.value());
    }

    void tokenRoundTrip() {
        MemoryPreferencesStore preferences;
        StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
        QVERIFY(awaitTask(storage.saveToken(QStringLiteral("tok-1"))).ok());
        QCOMPARE(awaitTask(storage.getToken()).value(), std::optional<QString>("tok-1"));
        QCOMPARE(awaitTask(storage.hasToken()).value(), true);
        QVERIFY(awaitTask(storage.saveToken(QStringLiteral("tok-2"))).ok());
        QCOMPARE(awaitTask(storage.getToken()).value(), std::optional<QString>("tok-2"));
        QVERIFY(awaitTask(storage.deleteToken()).ok());
        QCOMPARE(awaitTask(storage.hasToken()).value(), false);
        // Deleting what is not there is not a failure.
        QVERIFY(awaitTask(storage.deleteToken()).ok());
    }

    // What sign-out deletes leaves the configuration cache, the device identifier and the
    // preferences alone.
    void signOutKeepsConfigCacheAndIdentity() {
        MemoryPreferencesStore preferences;
        // A preference set before the service exists must keep its value after the token and
        // profile deletions.
        preferences.setFlag(QStringLiteral("kill_switch"), true);
        StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
        const QString id = awaitTask(storage.getDeviceId()).value();
        QVERIFY(awaitTask(storage.saveToken(QStringLiteral("t"))).ok());
        QVERIFY(awaitTask(storage.saveProfileCache(QStringLiteral("{\"id\":\"u\"}"))).ok());
        QVERIFY(awaitTask(storage.saveVpnConfigCache(QStringLiteral("{\"config\":{}}"))).ok());
        QVERIFY(awaitTask(storage.deleteToken()).ok());
        QVERIFY(awaitTask(storage.deleteProfileCache()).ok());
        QCOMPARE(awaitTask(storage.getVpnConfigCache()).value(),
                 std::optional<QString>("{\"config\":{}}"));
        QVERIFY(!awaitTask(storage.getProfileCache()).value().has_value());
        QCOMPARE(awaitTask(storage.getDeviceId()).value(), id);
        QCOMPARE(preferences.flag(QStringLiteral("kill_switch")), std::optional<bool>(true));
    }

    void safeWrite_data() {
        QTest::addColumn<int>("failDeletes");
        QTest::addColumn<int>("failWrites");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("tokenKept");
        QTest::addColumn<bool>("configKept");
        QTest::addColumn<QStringList>("calls");
        // The recovery sequence deletes the token, the profile cache and the VPN configuration
        // cache, then writes the profile cache again.
        const QStringList wipeAndRetry{
            "delete auth_token", "delete profile_cache", "delete vpn_cfg_cached_config_normal",
            "write profile_cache"};
        // saveProfileCache deletes the old profile cache and then writes it. A failure in either
        // step starts the recovery.
        QTest::newRow("both calls succeed")
            << 0 << 0 << true << true << true
            << QStringList{"delete profile_cache", "write profile_cache"};
        QTest::newRow("write fails once: wipe, then write again")
            << 0 << 1 << true << false << false
            << (QStringList{"delete profile_cache", "write profile_cache"} + wipeAndRetry);
        // A failed first delete skips the first write. With 3 failing deletes, as in the next row,
        // the third failure hits the wipe's profile delete, so the token survives and the VPN
        // delete succeeds.
        QTest::newRow("delete fails once: no first write, wipe, then write")
            << 1 << 0 << true << false << false << (QStringList{"delete profile_cache"} + wipeAndRetry);
        // The wipe's deletes of the token and the profile fail; the write still goes ahead.
        QTest::newRow("wipe's own failures are ignored")
            << 3 << 0 << true << true << false << (QStringList{"delete profile_cache"} + wipeAndRetry);
        // With two failing writes, the retry fails too and its error is returned, after the token
        // and both caches have already been deleted.
        QTest::newRow("second write fails: the failure propagates")
            << 0 << 2 << false << false << false
            << (QStringList{"delete profile_cache", "write profile_cache"} + wipeAndRetry);
    }

    void safeWrite() {
        QFETCH(int, failDeletes);
        QFETCH(int, failWrites);
        QFETCH(bool, succeeds);
        QFETCH(bool, tokenKept);
        QFETCH(bool, configKept);
        QFETCH(QStringList, calls);
        MemoryPreferencesStore preferences;
        auto scripted = std::make_unique<ScriptedSecureStore>();
        // The reference is taken before ownership moves into StorageService, which keeps the
        // object alive, so the test can still script the store.
        ScriptedSecureStore &store = *scripted;
        StorageService storage(std::move(scripted), preferences);
        QVERIFY(awaitTask(storage.saveToken(QStringLiteral("tok-old"))).ok());
        QVERIFY(awaitTask(storage.saveVpnConfigCache(QStringLiteral("cfg"))).ok());
        // The setup writes are cleared from the log and the failure counts are set only now, so
        // they apply to saveProfileCache alone.
        store.calls.clear();
        store.failDeletes = failDeletes;
        store.failWrites = failWrites;

        const Done result = awaitTask(storage.saveProfileCache(QStringLiteral("{\"p\":1}")));

        QCOMPARE(result.ok(), succeeds);
        QCOMPARE(store.calls, calls);
        // A recovery takes the token and the other cache with it.
        QCOMPARE(valueOf(storage, QStringLiteral("auth_token")).has_value(), tokenKept);
        QCOMPARE(valueOf(storage, QStringLiteral("vpn_cfg_cached_config_normal")).has_value(), configKept);
        QCOMPARE(valueOf(storage, QStringLiteral("profile_cache")),
                 succeeds ? std::optional<QString>("{\"p\":1}") : std::nullopt);
    }

    void readFailurePropagates() {
        // A store whose reads always fail with "locked" while writes and removes succeed.
        class FailingReads final : public SecureStore {
        public:
            QCoro::Task<Result<std::optional<QString>>> read(QString) override {
                co_return Error{QStringLiteral("SECURE_STORE"), QStringLiteral("locked"), {}};
            }
            QCoro::Task<Done> write(QString, QString) override { co_return done(); }
            QCoro::Task<Done> remove(QString) override { co_return done(); }
        };
        MemoryPreferencesStore preferences;
        StorageService storage(std::make_unique<FailingReads>(), preferences);
        const auto token = awaitTask(storage.getToken());
        QVERIFY(!token.ok());
        QCOMPARE(token.error().message, QStringLiteral("locked"));
        // When the read fails, hasToken reports the failure rather than false.
        QVERIFY(!awaitTask(storage.hasToken()).ok());
    }

    void concurrentFirstDeviceIdCallsAgree() {
        MemoryPreferencesStore preferences;
        StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
        // Both tasks are created before either is awaited and are awaited in reverse order. They
        // must agree on one identifier.
        auto first = storage.getDeviceId();
        auto second = storage.getDeviceId();
        const QString a = awaitTask(std::move(second)).value();
        const QString b = awaitTask(std::move(first)).value();
        QCOMPARE(a, b);
    }

    void deviceIdPersistsAcrossRuns() {
        QTemporaryDir dir;
        // The second service gets a fresh preferences object on the same file and must read back
        // the identifier written by the first.
        const QString path = dir.filePath(QStringLiteral("velmoran.conf"));
        QString id;
        {
            SettingsPreferencesStore preferences(path);
            StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
            id = awaitTask(storage.getDeviceId()).value();
        }
        SettingsPreferencesStore preferences(path);
        StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
        QCOMPARE(awaitTask(storage.getDeviceId()).value(), id);
    }

    void deviceIdThatCannotBeStoredFails() {
        QTemporaryDir dir;
        // A plain file takes the place of the settings file's directory, so the identifier cannot
        // be stored and getDeviceId must report an error.
        QFile blocker(dir.filePath(QStringLiteral("not-a-dir")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsPreferencesStore preferences(dir.filePath(QStringLiteral("not-a-dir/velmoran.conf")));
        StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
        const auto id = awaitTask(storage.getDeviceId());
        QVERIFY(!id.ok());
    }

    void withoutSecretServiceValuesStayInMemoryAndThisIsLoggedOnce() {
        g_storageWarnings = 0;
        // The handler counts warnings in the velmoran.storage category. The previous handler is
        // restored before the assertions, so a failing check does not leave the counter installed.
        g_previousHandler = qInstallMessageHandler(countStorageWarnings);
        int probes = 0;
        // The probe reports the secret service as unavailable and counts how often it is asked.
        // One probe covers all three operations, after which values stay in memory.
        auto platform = std::make_unique<PlatformSecureStore>([&probes] {
            ++probes;
            return false;
        });
        PlatformSecureStore &store = *platform;
        MemoryPreferencesStore preferences;
        StorageService storage(std::move(platform), preferences);
        QVERIFY(awaitTask(storage.saveToken(QStringLiteral("tok-mem"))).ok());
        QVERIFY(awaitTask(storage.saveProfileCache(QStringLiteral("{}"))).ok());
        QCOMPARE(awaitTask(storage.getToken()).value(), std::optional<QString>("tok-mem"));
        qInstallMessageHandler(g_previousHandler);
        QVERIFY(store.usesMemory());
        QCOMPARE(probes, 1);
        // The three operations produce only one storage warning between them.
        QCOMPARE(g_storageWarnings, 1);
    }
};

QTEST_GUILESS_MAIN(TestStorageService)
#include "test_storage_service.moc"
