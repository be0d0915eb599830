/*
 * Table tests of JsonDecoder::decode. Valid text must yield exactly the expected QVariant tree,
 * with the same type at the top level. Malformed text must fail with the code FORMAT_ERROR. The
 * rows pin down the number rules (qint64 until it overflows, and double for any fraction or
 * exponent), string escapes and UTF-8 checks, null as a nullptr variant, trailing text and nesting
 * depth.
 */
#include "core/utils/json_decoder.h"

#include <QtTest>

#include <limits>

using namespace velmoran;

class TestJsonDecoder final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valid_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("expected");
        // 5 decodes as qint64, while 5.0 and 1e3 decode as double. The type check in valid makes
        // this kind part of the expectation.
        QTest::newRow("integer") << QByteArray("5") << QVariant(qint64(5));
        QTest::newRow("integer with fraction stays double") << QByteArray("5.0") << QVariant(5.0);
        QTest::newRow("exponent is double") << QByteArray("1e3") << QVariant(1000.0);
        QTest::newRow("negative") << QByteArray("-12") << QVariant(qint64(-12));
        // This is the qint64 maximum. One more no longer fits and falls back to double.
        QTest::newRow("int64 max") << QByteArray("9223372036854775807")
                                   << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("beyond int64 is double") << QByteArray("9223372036854775808")
                                                << QVariant(9223372036854775808.0);
        QTest::newRow("text with escapes") << QByteArray("\"a\\\"b\\\\c\\n\\u0041\\u00e9\"")
                                           << QVariant(QStringLiteral("a\"b\\c\nAé"));
        // The two escaped halves must combine into a single code point.
        QTest::newRow("surrogate pair") << QByteArray(R"("\ud83c\uddf7")")
                                        << QVariant(QStringLiteral("\U0001F1F7"));
        QTest::newRow("utf-8 text") << QByteArray("\"Привет\"") << QVariant(QStringLiteral("Привет"));
        QTest::newRow("null") << QByteArray(" null ") << QVariant::fromValue(nullptr);
        QTest::newRow("nested") << QByteArray(R"({"data":{"list":[true,false,null,1.5]}})")
                                << QVariant(QVariantMap{
                                       {"data", QVariantMap{{"list", QVariantList{true, false,
                                                                                  QVariant::fromValue(nullptr), 1.5}}}}});
        // Duplicate keys are accepted, and the later value replaces the earlier one.
        QTest::newRow("duplicate key: last wins") << QByteArray(R"({"a":1,"a":2})")
                                                  << QVariant(QVariantMap{{"a", qint64(2)}});
        // Underflow is accepted as 0.0, while an overflow such as 1e999 is an error in
        // invalid_data.
        QTest::newRow("number too small for a double is zero") << QByteArray("1e-999")
                                                               << QVariant(0.0);
        QTest::newRow("empty containers") << QByteArray(R"([{},[]])")
                                          << QVariant(QVariantList{QVariantMap{}, QVariantList{}});
    }

    void valid() {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        const auto decoded = JsonDecoder::decode(text);
        // error() is read only when ok() is false, to print the decoder's message.
        QVERIFY2(decoded.ok(), qPrintable(decoded.ok() ? QString() : decoded.error().message));
        QCOMPARE(decoded.value(), expected);
        // Compares the type id as well, so a number with the right value but the wrong kind fails.
        QCOMPARE(decoded.value().typeId(), expected.typeId());
    }

    void invalid_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>502 Bad Gateway</html>");
        QTest::newRow("trailing garbage") << QByteArray("{} x");
        QTest::newRow("unterminated string") << QByteArray("\"abc");
        QTest::newRow("unterminated object") << QByteArray("{\"a\":1");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("leading zero") << QByteArray("01");
        QTest::newRow("bare fraction") << QByteArray("1.");
        QTest::newRow("bad exponent") << QByteArray("1e");
        QTest::newRow("single quotes") << QByteArray("'a'");
        // A raw tab inside a string is rejected. Control characters must be escaped.
        QTest::newRow("control char") << QByteArray("\"a\tb\"");
        QTest::newRow("bad escape") << QByteArray(R"("\x41")");
        QTest::newRow("short unicode escape") << QByteArray(R"("\u12")");
        QTest::newRow("signed unicode escape") << QByteArray(R"("\u+123")");
        QTest::newRow("hex prefix in unicode escape") << QByteArray(R"("\u0x41")");
        QTest::newRow("blank in unicode escape") << QByteArray(R"("\u 041")");
        // Surrogate escapes must come as a high half followed by a low half. A lone half, or a
        // high half followed by an ordinary letter, is an error.
        QTest::newRow("lone high surrogate") << QByteArray(R"("\ud83d")");
        QTest::newRow("lone low surrogate") << QByteArray(R"("\ude00x")");
        QTest::newRow("high surrogate then a letter") << QByteArray(R"("\ud83d\u0041")");
        // Raw bytes are checked as UTF-8 too, including the encoded surrogates that well-formed
        // UTF-8 forbids.
        QTest::newRow("invalid UTF-8") << QByteArray("\"\xd0\x28\"");
        QTest::newRow("UTF-8 of a surrogate") << QByteArray("\"\xed\xa0\x80\"");
        QTest::newRow("number beyond a double") << QByteArray("1e999");
        // Four hundred nines still exceed a double even with the negative exponent applied.
        QTest::newRow("long number beyond a double") << QByteArray("-" + QByteArray(400, '9') + "e-5");
        QTest::newRow("non-text key") << QByteArray("{1:2}");
        QTest::newRow("truncated literal") << QByteArray("tru");
        // A thousand open brackets must fail because the nesting depth is bounded.
        QTest::newRow("deep nesting") << QByteArray(1000, '[');
    }

    void invalid() {
        QFETCH(QByteArray, text);
        const auto decoded = JsonDecoder::decode(text);
        QVERIFY(!decoded.ok());
        QCOMPARE(decoded.error().code, QStringLiteral("FORMAT_ERROR"));
    }
};

QTEST_GUILESS_MAIN(TestJsonDecoder)
#include "test_json_decoder.moc"
