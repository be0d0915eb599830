#include "core/utils/device_identity.h"
#include "core/utils/device_info_helper.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;

class TestDeviceIdentity final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sanitizeHeaderValue_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain ascii kept") << "Ann's MacBook Pro" << "Ann's MacBook Pro";
        QTest::newRow("em and en dash") << QString::fromUtf8("Work — Home – Lab") << "Work - Home - Lab";
        QTest::newRow("curly single quotes")
            << QString::fromUtf8("\u2018Ann\u2019s\u2019 Mac") << "'Ann's' Mac";
        QTest::newRow("curly double quotes") << QString::fromUtf8("\u201CStudio\u201D") << "\"Studio\"";
        QTest::newRow("cyrillic keeps its length") << QString::fromUtf8("Мой Мак") << "??? ???";
        QTest::newRow("emoji is two code units") << QString::fromUtf8("Mac 🍎") << "Mac ??";
        QTest::newRow("other punctuation becomes ?") << QString::fromUtf8("a…b«c»") << "a?b?c?";
        QTest::newRow("dash then cyrillic") << QString::fromUtf8("Мак—Про") << "???" "-???";
        QTest::newRow("delete and control stay ascii") << QStringLiteral("a\x7f" "b") << "a\x7f" "b";
        QTest::newRow("latin-1 letter") << QString::fromUtf8("Zoë") << "Zo?";
        QTest::newRow("empty") << "" << "";
    }

    void sanitizeHeaderValue() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(DeviceIdentity::sanitizeHeaderValue(input), expected);
    }

    void newIdentifierIsLowerCaseVersion4() {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = DeviceIdentity::newIdentifier();
            QVERIFY2(DeviceIdentity::isIdentifier(id), qPrintable(id));
            QCOMPARE(id.size(), 36);
            QCOMPARE(id, id.toLower());
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }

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
        QTest::newRow("pretty name bare, utf-8")
            << QByteArray("PRETTY_HOSTNAME=Мой\\ Мак\n") << "h" << QString::fromUtf8("Мой Мак");
        QTest::newRow("no pretty name: host name")
            << QByteArray("CHASSIS=desktop\n") << "ann-host" << "ann-host";
        QTest::newRow("empty pretty name: host name")
            << QByteArray("PRETTY_HOSTNAME=\"\"\n") << "ann-host" << "ann-host";
        QTest::newRow("no file: host name") << QByteArray("-") << "ann-host" << "ann-host";
        QTest::newRow("nothing usable") << QByteArray("-") << "  " << "Unknown Device";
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
        if (machineInfo != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(machineInfo);
        }
        const DeviceInfoHelper helper(path, [hostName] { return hostName; });
        QCOMPARE(helper.getDeviceName(), expected);
    }

    void deviceNameIsReadAfresh() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("machine-info"));
        const DeviceInfoHelper helper(path, [] { return QStringLiteral("host"); });
        QCOMPARE(helper.getDeviceName(), QStringLiteral("host"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PRETTY_HOSTNAME=Renamed\n");
        file.close();
        QCOMPARE(helper.getDeviceName(), QStringLiteral("Renamed"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_device_identity.moc"
