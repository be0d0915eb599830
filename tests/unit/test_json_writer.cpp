/*
 * Tests JsonWriter::write against JsonDecoder. Text that is decoded, written and decoded again
 * must give the same tree, and writing it once more must give the same text. Fixed cases check the
 * exact output.
 */
#include "core/services/json_writer.h"
#include "core/utils/json_decoder.h"

#include <QtTest>

using namespace velmoran;

class TestJsonWriter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Written text decodes back to the same tree, kinds included.
    void roundTrip_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("nested") << QStringLiteral("{\"a\":[1,{\"b\":null},true,false],\"c\":{}}");
        QTest::newRow("escapes")
            << QStringLiteral("{\"q\":\"say \\\"hi\\\"\\\\ \\n\\t\\r\\b\\f \\u0001 \\u001f\"}");
        QTest::newRow("unicode") << QStringLiteral("[\"Амстердам\",\"🇳🇱\",\"\\u2028\"]");
        QTest::newRow("numbers") << QStringLiteral("[0,-7,9007199254740993,5.0,0.25,-1.5e-07,1e+300]");
        QTest::newRow("empty") << QStringLiteral("[[],{},\"\"]");
    }

    void roundTrip() {
        QFETCH(QString, json);
        const QVariant tree = JsonDecoder::decode(json.toUtf8()).value();
        const QString written = JsonWriter::write(tree);
        const Result<QVariant> again = JsonDecoder::decode(written.toUtf8());
        QVERIFY2(again.ok(), qPrintable(written));
        QCOMPARE(again.value(), tree);
        // Writing is stable: a second write of the decoded tree equals the first.
        QCOMPARE(JsonWriter::write(again.value()), written);
    }

    void exactText() {
        const QVariantMap tree{{"b", QVariantList{qint64(1), 2.0, QVariant::fromValue(nullptr)}},
                               {"a", QStringLiteral("x\"y")}};
        // Keys come out in map order, the qint64 1 as 1, the double 2.0 as 2.0 and nullptr as
        // null. NaN becomes null and negative zero keeps its sign.
        QCOMPARE(JsonWriter::write(tree), QStringLiteral("{\"a\":\"x\\\"y\",\"b\":[1,2.0,null]}"));
        QCOMPARE(JsonWriter::write(QVariant(qQNaN())), QStringLiteral("null"));
        QCOMPARE(JsonWriter::write(QVariant(-0.0)), QStringLiteral("-0.0"));
        // Half a surrogate pair has no UTF-8 form: escaped, so it survives the file; a whole
        // pair is written as it is.
        const QString halves = QString(QChar(0xD83D)) + QLatin1Char('x') + QChar(0xDE00) +
                               QStringLiteral("\U0001F1F7");
        QCOMPARE(JsonWriter::write(halves),
                 QStringLiteral("\"\\ud83dx\\ude00\U0001F1F7\""));
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "test_json_writer.moc"
