// The device name: the host's plug-in holds the machine-info rule, and App asks the plug-in
// rather than reading the system's files itself.
#include "core/platform/plugin_registry.h"
#include "core/utils/device_info_helper.h"
#include "plugins/linux_device_info.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;

// Runs LinuxDeviceInfo on temporary machine-info files with an injected host name, and checks that
// DeviceInfoHelper takes its name from whatever plug-in is registered.
class TestDeviceInfo final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows cover the quoting forms, the fallback to the host name when the pretty name is missing,
    // empty or the file is absent, and "Unknown Device" when the host name is blank or only
    // whitespace.
    void deviceName_data() {
        QTest::addColumn<QByteArray>("machineInfo"); // "-" means no file at all
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pretty name, double quoted")
            << QByteArray("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's Laptop\"\n") << "ann-host"
            << "Ann's Laptop";
        QTest::newRow("pretty name, single quoted")
            << QByteArray("PRETTY_HOSTNAME='Studio \"A\"'\n") << "h" << "Studio \"A\"";
        QTest::newRow("pretty name with escapes")
            << QByteArray("PRETTY_HOSTNAME=\"Say \\\"hi\\\" \\\\ bye\"\n") << "h"
            << "Say \"hi\" \\ bye";
        // An unquoted value with a backslash-escaped space, in UTF-8 bytes.
        QTest::newRow("pretty name bare, utf-8")
            << QByteArray("PRETTY_HOSTNAME=Мой\\ Мак\n") << "h" << QString::fromUtf8("Мой Мак");
        QTest::newRow("no pretty name: host name")
            << QByteArray("CHASSIS=desktop\n") << "ann-host" << "ann-host";
        QTest::newRow("empty pretty name: host name")
            << QByteArray("PRETTY_HOSTNAME=\"\"\n") << "ann-host" << "ann-host";
        QTest::newRow("no file: host name") << QByteArray("-") << "ann-host" << "ann-host";
        QTest::newRow("nothing usable") << QByteArray("-") << "  " << "Unknown Device";
        // A line starting with # is not read as a setting, and the empty host name leaves nothing
        // usable.
        QTest::newRow("commented out")
            << QByteArray("# PRETTY_HOSTNAME=\"Old\"\n") << "" << "Unknown Device";
    }

    void deviceName() {
        QFETCH(QByteArray, machineInfo);
        QFETCH(QString, hostName);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("machine-info"));
        // For the "-" rows nothing is written, so the path does not exist.
        if (machineInfo != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(machineInfo);
        }
        // The plug-in reads the given path and calls the lambda for the host name.
        const LinuxDeviceInfo plugin(path, [hostName] { return hostName; });
        QCOMPARE(plugin.computerName(), expected);
    }

    // The name is read on each call: no file at first gives the host name, and writing the file
    // changes the very next answer.
    void deviceNameIsReadAfresh() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("machine-info"));
        const LinuxDeviceInfo plugin(path, [] { return QStringLiteral("host"); });
        QCOMPARE(plugin.computerName(), QStringLiteral("host"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PRETTY_HOSTNAME=Renamed\n");
        file.close();
        QCOMPARE(plugin.computerName(), QStringLiteral("Renamed"));
    }

    // App's name is the registered plug-in's answer, whatever the system files say.
    void appAsksThePlugin_data() {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QByteArray>("machineInfo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plug-in's pretty name")
            << true << QByteArray("PRETTY_HOSTNAME=\"Bench 7\"\n") << "Bench 7";
        QTest::newRow("plug-in's host name") << true << QByteArray("CHASSIS=vm\n") << "bench-host";
        QTest::newRow("no plug-in") << false << QByteArray("PRETTY_HOSTNAME=Bench\n") << "Unknown Device";
    }

    void appAsksThePlugin() {
        QFETCH(bool, registered);
        QFETCH(QByteArray, machineInfo);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("machine-info"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(machineInfo);
        file.close();
        {
            // The registry is scoped to this block, so the check after it asserts that the
            // registration ends with the registry.
            PluginRegistry registry;
            if (registered) {
                registry.add<DeviceInfo>(QString::fromLatin1(DeviceInfo::pluginName),
                                         std::make_shared<LinuxDeviceInfo>(path, [] { return QStringLiteral("bench-host"); }));
            }
            // A default-built helper finds the plug-in in the registry; without one it answers
            // "Unknown Device" even though the file holds a pretty name.
            QCOMPARE(DeviceInfoHelper().getDeviceName(), expected);
            if (registered) {
                // Asked afresh: a rename shows at the next request.
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("PRETTY_HOSTNAME=Renamed\n");
                file.close();
                QCOMPARE(DeviceInfoHelper().getDeviceName(), QStringLiteral("Renamed"));
            }
        }
        // Only the registry has gone; the file still holds "Renamed", so this shows the helper no
        // longer reads through a plug-in.
        QCOMPARE(DeviceInfoHelper().getDeviceName(), QStringLiteral("Unknown Device"));
    }

    // A plug-in with nothing to say still gives a usable name.
    void emptyAnswerIsUnknownDevice() {
        // A plug-in whose answer is only whitespace.
        struct Silent final : DeviceInfo {
            [[nodiscard]] QString computerName() const override { return QStringLiteral("  "); }
        } silent;
        // The helper is given its plug-in through a function instead of the registry, so the
        // whitespace answer reaches its own fallback.
        const DeviceInfoHelper helper([&silent] { return &silent; });
        QCOMPARE(helper.getDeviceName(), QStringLiteral("Unknown Device"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "test_device_info.moc"
