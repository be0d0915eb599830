/*
 * Exercises Preferences over a memory store and a settings-file store: the defaults both give,
 * values written by one process and read by another, text lists of awkward lengths, unreadable
 * stored servers and the JSON form of the last connected server. main doubles as the writer. When
 * the writer variable names a path, the binary writes an earlier run's values there and exits
 * without running the tests, and valuesSurviveARestart starts itself as a child in that mode.
 */
#include "core/models/server.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/preferences.h"
#include "core/storage/settings_preferences_store.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace velmoran;

namespace {

// Environment variable that switches main into writer mode; its value is the path of the settings
// file to write.
constexpr const char *writerVariable = "VELMORAN_TEST_PREFERENCES_WRITER";

// What an earlier run leaves behind; written by a child process so that this process reads the
// file itself, not a cache of what it wrote.
void writeEarlierRun(const QString &path) {
    SettingsPreferencesStore store(path);
    Preferences preferences(store);
    // Each value differs from its default, so reading it back proves the file was read rather than
    // a default returned.
    preferences.setKillSwitch(true);
    preferences.setAutoMode(false);
    preferences.setPreferredServerId(QStringLiteral("srv-7"));
    preferences.setVpnCrashLog(QStringLiteral("[2024-05-01 10:00:00] Ошибка, \"quoted\""));
    // An empty list, which must read back as present and empty rather than as absent.
    preferences.setEnabledServices({});
    preferences.setMyListEnabled(false);
    preferences.setMyExclusions({QStringLiteral("{\"name\":\"a, b\",\"domain\":\"a.ru\"}")});
    preferences.setFreeTrialDialogShown(true);
    // Only warning 2 is set, so warning 1 must still read false.
    preferences.setSubWarningShown(2, true);
    preferences.setIsLoggedIn(false);
    // Written raw through the store, with a null ip and a null protocol, as the stored JSON of a
    // server.
    store.setText(QStringLiteral("last_connected_server"),
                  QStringLiteral("{\"id\":\"s1\",\"name\":\"Frankfurt\",\"country\":\"Germany\","
                                 "\"countryCode\":\"DE\",\"city\":\"Frankfurt\",\"ip\":null,"
                                 "\"port\":443,\"protocol\":null}"));
    // Present only so that removeLegacyConfigCache has something to delete.
    store.setText(QStringLiteral("cached_config_normal"), QStringLiteral("{}"));
}

} // namespace

class TestPreferences final : public QObject {
    Q_OBJECT

private:
    using Check = std::function<bool(const Preferences &)>;

private Q_SLOTS:
    void defaults_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("memory") << "memory";
        QTest::newRow("settings file") << "settings";
    }

    // Runs once per store kind; the temporary directory is made for both rows, but only the
    // settings row uses it.
    void defaults() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        std::unique_ptr<PreferencesStore> store;
        if (kind == "memory") {
            store = std::make_unique<MemoryPreferencesStore>();
        } else {
            store = std::make_unique<SettingsPreferencesStore>(dir.filePath("velmoran.conf"));
        }
        // Read from an empty store, each getter falls back to its default: empty optionals for
        // values that may be absent, an empty list for myExclusions, true for autoMode and
        // myListEnabled, and false for the other flags.
        const Preferences preferences(*store);
        QCOMPARE(preferences.deviceId(), std::nullopt);
        QCOMPARE(preferences.killSwitch(), false);
        QCOMPARE(preferences.autoMode(), true);
        QCOMPARE(preferences.preferredServerId(), std::nullopt);
        QVERIFY(!preferences.lastConnectedServer().has_value());
        QCOMPARE(preferences.vpnCrashLog(), std::nullopt);
        QVERIFY(!preferences.enabledServices().has_value());
        QCOMPARE(preferences.myListEnabled(), true);
        QCOMPARE(preferences.myExclusions(), QStringList());
        QCOMPARE(preferences.freeTrialDialogShown(), false);
        QCOMPARE(preferences.subWarningShown(2), false);
        QCOMPARE(preferences.subWarningShown(1), false);
        QCOMPARE(preferences.isLoggedIn(), std::nullopt);
    }

    void valuesSurviveARestart() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velmoran.conf"));
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(writerVariable), path);
        writer.setProcessEnvironment(environment);
        // Starts this same binary; with the variable set, main writes the values and returns 0
        // instead of running the tests.
        writer.start(QCoreApplication::applicationFilePath(), {});
        // Waits up to 10 s; a timeout or a nonzero exit code means the file may not hold
        // everything.
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitCode(), 0);

        // Opened only after the child has exited, so this process first reads the path from disk.
        SettingsPreferencesStore store(path);
        Preferences preferences(store);
        QCOMPARE(preferences.killSwitch(), true);
        QCOMPARE(preferences.autoMode(), false);
        QCOMPARE(preferences.preferredServerId(), std::optional<QString>("srv-7"));
        QCOMPARE(preferences.vpnCrashLog(),
                 std::optional<QString>(QStringLiteral("[2024-05-01 10:00:00] Ошибка, \"quoted\"")));
        // An empty list is a choice (no service bypasses the tunnel), not an absent value.
        QCOMPARE(preferences.enabledServices(), std::optional<QStringList>(QStringList()));
        QCOMPARE(preferences.myListEnabled(), false);
        // One entry that holds commas and quotes stays one entry.
        QCOMPARE(preferences.myExclusions(),
                 QStringList{QStringLiteral("{\"name\":\"a, b\",\"domain\":\"a.ru\"}")});
        QCOMPARE(preferences.freeTrialDialogShown(), true);
        QCOMPARE(preferences.subWarningShown(2), true);
        QCOMPARE(preferences.subWarningShown(1), false); // each warning has its own flag
        QCOMPARE(preferences.isLoggedIn(), std::optional<bool>(false));
        const auto server = preferences.lastConnectedServer();
        QVERIFY(server.has_value());
        QCOMPARE(server->value("name").toString(), QStringLiteral("Frankfurt"));
        QCOMPARE(server->value("port").toLongLong(), 443);

        // Removes the cache key that the child wrote straight through the store.
        preferences.removeLegacyConfigCache();
        QVERIFY(!store.contains(QStringLiteral("cached_config_normal")));
    }

    void listsOfEveryLength_data() {
        QTest::addColumn<QStringList>("list");
        QTest::newRow("none") << QStringList();
        QTest::newRow("one") << QStringList{"banks"};
        QTest::newRow("one with a comma") << QStringList{"a,b"};
        QTest::newRow("two") << QStringList{"banks", "gov"};
        // Rows cover no entries, a comma inside one entry, and a single empty entry, which must
        // not read back as an empty list.
        QTest::newRow("an empty text") << QStringList{""};
    }

    void listsOfEveryLength() {
        QFETCH(QStringList, list);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velmoran.conf"));
        // The temporary store is destroyed at the end of this statement, before the file is
        // copied.
        SettingsPreferencesStore(path).setTextList(QStringLiteral("enabled_services"), list);
        // A fresh file name per row keeps QSettings from answering out of its own cache.
        const QString copy = dir.filePath(QStringLiteral("copy.conf"));
        QVERIFY(QFile::copy(path, copy));
        const SettingsPreferencesStore store(copy);
        // Compared as an optional, so the empty row must come back as a present, empty list and
        // not as absent.
        QCOMPARE(store.textList(QStringLiteral("enabled_services")), std::optional<QStringList>(list));
    }

    void unreadableLastServerCountsAsAbsent_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << "Frankfurt";
        QTest::newRow("json array") << "[1,2]";
        QTest::newRow("truncated") << "{\"id\":\"s1\"";
    }

    void unreadableLastServerCountsAsAbsent() {
        QFETCH(QString, stored);
        MemoryPreferencesStore store;
        store.setText(QStringLiteral("last_connected_server"), stored);
        // Text that is not JSON, a JSON array and a cut-off object all make the getter return
        // nothing rather than a partial map.
        QVERIFY(!Preferences(store).lastConnectedServer().has_value());
    }

    void lastConnectedServerKeepsItsKeys() {
        const auto server = Server::fromJson(QVariantMap{
            {"id", "s1"}, {"name", "Amsterdam"}, {"country", "Netherlands"}, {"countryCode", "NL"},
            {"city", "Amsterdam"}, {"ip", QVariant::fromValue(nullptr)}, {"port", qint64(8443)},
            {"protocol", "hysteria2"}, {"pingMs", qint64(40)}});
        QVERIFY2(server.ok(), server.ok() ? "" : qPrintable(server.error().message));
        MemoryPreferencesStore store;
        Preferences preferences(store);
        // pingMs is given, but the expected text below has no such member, so it is not stored.
        preferences.setLastConnectedServer(server.value());
        // Written in the documented member order.
        QCOMPARE(store.text(QStringLiteral("last_connected_server")).value(),
                 QStringLiteral(R"({"id":"s1","name":"Amsterdam","country":"Netherlands",)"
                                R"("countryCode":"NL","city":"Amsterdam","ip":null,"port":8443,)"
                                R"("protocol":"hysteria2"})"));
        const QVariantMap stored = preferences.lastConnectedServer().value();
        // QVariantMap keeps its keys sorted, so this checks the set of stored members, not the
        // order they were written in.
        QCOMPARE(QStringList(stored.keys()),
                 (QStringList{"city", "country", "countryCode", "id", "ip", "name", "port", "protocol"}));
        // The null ip comes back as a null-typed value, not as a missing key or an empty text.
        QCOMPARE(stored.value("ip").typeId(), int(QMetaType::Nullptr));
        QCOMPARE(stored.value("port").toLongLong(), 8443);
        QCOMPARE(stored.value("protocol").toString(), QStringLiteral("hysteria2"));
        QVERIFY(Server::fromJson(stored).ok());
        // What earlier versions wrote, keys sorted, still reads as the same server.
        store.setText(QStringLiteral("last_connected_server"),
                      QStringLiteral(R"({"city":"Amsterdam","country":"Netherlands",)"
                                     R"("countryCode":"NL","id":"s1","ip":null,"name":"Amsterdam",)"
                                     R"("port":8443,"protocol":"hysteria2"})"));
        // Compared with the map read from the ordered form, so the order of members in the stored
        // text makes no difference.
        QCOMPARE(preferences.lastConnectedServer().value(), stored);
    }
};

int main(int argc, char **argv) {
    // Writer mode: the child builds its own application object, writes and returns before the test
    // runner is set up.
    if (const QString path = qEnvironmentVariable(writerVariable); !path.isEmpty()) {
        QCoreApplication app(argc, argv);
        writeEarlierRun(path);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestPreferences test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preferences.moc"
