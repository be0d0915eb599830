/*
 * Checks that DeviceIdentity::sanitizeHeaderValue maps text to ASCII one UTF-16 code unit at a
 * time. It also checks that newIdentifier returns distinct lower-case identifiers that
 * isIdentifier accepts.
 */
#include "core/utils/device_identity.h"

#include <QSet>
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
        // DEL and other control characters are ASCII, so they pass through unchanged.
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
        // All 200 fresh identifiers must be 36 characters and lower case. A set of size 200 at the
        // end proves none was repeated.
        for (int i = 0; i < 200; ++i) {
            const QString id = DeviceIdentity::newIdentifier();
            QVERIFY2(DeviceIdentity::isIdentifier(id), qPrintable(id));
            QCOMPARE(id.size(), 36);
            QCOMPARE(id, id.toLower());
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_device_identity.moc"
