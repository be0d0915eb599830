/*
 * Exercises the platform secret store against a real Secret Service. main re-runs the binary
 * inside a private dbus-run-session with a throwaway home, and the child, marked by an environment
 * variable, runs the tests. initTestCase starts and unlocks gnome-keyring-daemon on that bus, then
 * waits for the probe to see it. Each test builds a StorageService over a PlatformSecureStore and
 * checks the results two ways: through the secret-tool command line, and by scanning the home
 * directory for plaintext. The last test hands the store a probe over an unreachable bus to force
 * the in-memory fallback.
 */
#include "core/storage/keychain_secure_store.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/platform_secure_store.h"
#include "core/storage/secret_service_probe.h"
#include "core/storage/storage_service.h"

#include "await_task.h"

#include <QDBusConnection>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;
using velmoran::testing::awaitTask;

namespace {

// Set only for the child run; main checks it to choose between relaunching and running the tests.
constexpr const char *sessionVariable = "VELMORAN_KEYRING_SESSION";
// Written to the daemon's standard input by initTestCase.
constexpr const char *keyringPassword = "velmoran-test-password";

// Reads an item the way any other Secret Service client would.
std::optional<QString> lookUp(const QString &key) {
    // Queries the item by the attributes server=velmoran and user=key; a timeout after 10 s or a
    // non-zero exit gives nullopt, so a missing item and a failed tool look alike.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {"lookup", "server", "velmoran", "user", key});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Files under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString &root, const QByteArray &needle) {
    QStringList found;
    // Hidden and system files and all subdirectories are searched; files that cannot be opened are
    // skipped, and each file is read whole.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            found << file.fileName();
        }
    }
    return found;
}

} // namespace

// Runs inside its own D-Bus session (see main) with a throwaway home; starts its own
// gnome-keyring-daemon and unlocks it with a known password.
class TestSecretService final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QProcess daemon;
        // With --unlock the daemon takes the password from standard input; closing the write
        // channel ends that input, and the launcher exits with 0 once the daemon is running.
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {"--unlock", "--components=secrets"});
        QVERIFY2(daemon.waitForStarted(5000), "gnome-keyring-daemon missing: run scripts/setup");
        daemon.write(keyringPassword);
        daemon.closeWriteChannel();
        QVERIFY(daemon.waitForFinished(15000));
        QCOMPARE(daemon.exitCode(), 0);
        // Waits up to 10 s for the service to answer on this bus.
        QTRY_VERIFY_WITH_TIMEOUT(SecretServiceProbe::isAvailableOnSessionBus(), 10000);
    }

    void storesThroughTheSecretService() {
        MemoryPreferencesStore preferences;
        // A reference is kept before the pointer moves into storage, so the store can still be
        // asked whether it fell back to memory.
        auto platform = std::make_unique<PlatformSecureStore>();
        PlatformSecureStore &store = *platform;
        StorageService storage(std::move(platform), preferences);

        QVERIFY(awaitTask(storage.saveToken(QStringLiteral("tok-first"))).ok());
        QVERIFY(!store.usesMemory());
        QVERIFY(awaitTask(storage.saveToken(QStringLiteral("tok-second"))).ok());
        // The second save replaced the first value.
        QCOMPARE(awaitTask(storage.getToken()).value(), std::optional<QString>("tok-second"));
        QCOMPARE(awaitTask(storage.hasToken()).value(), true);
        // secret-tool reads the same value under "auth_token".
        QCOMPARE(lookUp(QStringLiteral("auth_token")), std::optional<QString>("tok-second"));

        const QString profile = QString::fromUtf8(R"({"id":"u1","name":"Анна","subscription":null})");
        QVERIFY(awaitTask(storage.saveProfileCache(profile)).ok());
        QVERIFY(awaitTask(storage.saveVpnConfigCache(QStringLiteral("{\"config\":{}}"))).ok());
        // A second store, as after a restart, finds the same values.
        KeychainSecureStore another;
        QCOMPARE(awaitTask(another.read(QStringLiteral("profile_cache"))).value(),
                 std::optional<QString>(profile));

        QVERIFY(awaitTask(storage.deleteToken()).ok());
        // Deleting a token that is already gone still succeeds.
        QVERIFY(awaitTask(storage.deleteToken()).ok()); // nothing left to delete: still fine
        QCOMPARE(awaitTask(storage.hasToken()).value(), false);
        QCOMPARE(lookUp(QStringLiteral("auth_token")), std::nullopt);
        // Deleting the token leaves the VPN config cache in place.
        QCOMPARE(awaitTask(storage.getVpnConfigCache()).value(),
                 std::optional<QString>("{\"config\":{}}"));
    }

    void secretsAreNotWrittenInTheClear() {
        MemoryPreferencesStore preferences;
        StorageService storage(std::make_unique<PlatformSecureStore>(), preferences);
        const QByteArray token = "tok-7f3a9c41-visible-only-if-leaked";
        QVERIFY(awaitTask(storage.saveToken(QString::fromLatin1(token))).ok());
        QCOMPARE(lookUp(QStringLiteral("auth_token")), std::optional<QString>(QString::fromLatin1(token)));
        // The token is found through the Secret Service but in no file under the throwaway home.
        QCOMPARE(filesContaining(QDir::homePath(), token), QStringList());
    }

    void withoutSecretServiceTheTokenStaysInMemory() {
        const QDBusConnection dead =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "dead");
        QVERIFY(!SecretServiceProbe::isAvailable(dead));
        // The store takes a probe, so the unreachable bus decides the fallback.
        auto platform = std::make_unique<PlatformSecureStore>([dead] {
            return SecretServiceProbe::isAvailable(dead);
        });
        PlatformSecureStore &store = *platform;
        MemoryPreferencesStore preferences;
        StorageService storage(std::move(platform), preferences);
        const QByteArray token = "tok-memory-only-5b2e";
        // The fallback logs a warning; declaring it expected keeps it from counting as unexpected
        // output.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no Secret Service answers"));
        QVERIFY(awaitTask(storage.saveToken(QString::fromLatin1(token))).ok());
        QVERIFY(store.usesMemory());
        QCOMPARE(awaitTask(storage.getToken()).value(), std::optional<QString>(QString::fromLatin1(token)));
        // Whatever secret-tool returns, it is not this token, which lives only in memory.
        QVERIFY(lookUp(QStringLiteral("auth_token")) != std::optional<QString>(QString::fromLatin1(token)));
        QCOMPARE(filesContaining(QDir::homePath(), token), QStringList());
    }
};

namespace {

// Re-runs this test inside `dbus-run-session` with a throwaway home, so it needs no desktop
// session and touches no real keyring.
int runInPrivateSession(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) {
        qCritical("no temporary directory");
        return 1;
    }
    // Each XDG directory gets its own folder inside the temporary home.
    for (const char *dir : {"data", "config", "cache", "run"}) {
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    }
    // The runtime directory is made owner-only, as XDG_RUNTIME_DIR is expected to be.
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    // Marks the child so its main runs the tests instead of relaunching.
    environment.insert(QString::fromLatin1(sessionVariable), "1");
    // Removed so the child uses the bus dbus-run-session creates and reaches no display or running
    // keyring.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("GNOME_KEYRING_CONTROL");

    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    // Everything after "--" is the command dbus-run-session runs: this binary with the original
    // arguments, so test selection passes through.
    QStringList arguments{"--", QCoreApplication::applicationFilePath()};
    arguments << QCoreApplication::arguments().mid(1);
    session.start(QStringLiteral("dbus-run-session"), arguments);
    if (!session.waitForStarted(5000)) {
        qCritical("dbus-run-session missing: run scripts/setup");
        return 1;
    }
    session.waitForFinished(-1);
    // The child's exit code is the result; a crash counts as failure.
    return session.exitStatus() == QProcess::NormalExit ? session.exitCode() : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariable(sessionVariable) != QStringLiteral("1")) {
        return runInPrivateSession(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestSecretService test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_secret_service.moc"
