/*
 * Checks StandardMessageCodec and StandardMethodCodec. Values must survive encode then decode with
 * both value and type intact, and unsupported values must fail to encode. Malformed bytes, or
 * another form of a value than the one the writer produces, must fail to decode with CODEC_ERROR
 * and a message that names the cause. Method calls and the three reply kinds are also
 * round-tripped through the method codec. Bad reply envelopes must come back as an error result.
 */
#include "core/platform/standard_message_codec.h"
#include "core/platform/standard_method_codec.h"

#include <QtTest>

#include <limits>

using namespace velmoran;

class TestCodec final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The 300- and 70000-character texts sit past the size limits named in their rows. The integer
    // rows cross the 32-bit range up to the 64-bit minimum.
    void roundTrip_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("small int") << QVariant(qint64(-7));
        QTest::newRow("int32 max") << QVariant(qint64(std::numeric_limits<qint32>::max()));
        QTest::newRow("beyond int32") << QVariant(qint64(1) << 40);
        QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("double") << QVariant(3.25);
        QTest::newRow("negative zero") << QVariant(-0.0);
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("cyrillic and emoji") << QVariant(QStringLiteral("Привет \U0001F1F7\U0001F1FA"));
        QTest::newRow("long text (16-bit size)") << QVariant(QString(300, QLatin1Char('x')));
        QTest::newRow("longer text (32-bit size)") << QVariant(QString(70000, QLatin1Char('y')));
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3));
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("a"), QVariant(), 2.5});
        QTest::newRow("nested map")
            << QVariant(QVariantMap{{"config", "{}"},
                                    {"serverIp", ""},
                                    {"excludedPackages", QVariantList{}},
                                    {"inner", QVariantMap{{"k", QVariantList{true, false}}}}});
    }

    void roundTrip() {
        QFETCH(QVariant, value);
        const auto encoded = StandardMessageCodec::encode(value);
        QVERIFY(encoded.ok());
        const auto decoded = StandardMessageCodec::decode(encoded.value());
        QVERIFY2(decoded.ok(), qPrintable(decoded.ok() ? QString() : decoded.error().message));
        // Integers come back as 64-bit, whatever width went in.
        QVariant normalised = value;
        // Only a top-level int is widened here. Ints inside lists and maps still compare equal to
        // their decoded 64-bit form, because QVariant compares numbers by value.
        if (value.typeId() == QMetaType::Int) {
            normalised = QVariant(value.toLongLong());
        }
        QCOMPARE(decoded.value(), normalised);
        // A separate typeId check catches a decode that gives an equal value of another type.
        QCOMPARE(decoded.value().typeId(), normalised.typeId());
    }

    // A plain int 42 must come back as LongLong, so readers deal with only one integer type.
    void intsWidenToInt64() {
        const auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(42).value());
        QCOMPARE(decoded.value().typeId(), QMetaType::LongLong);
        QCOMPARE(decoded.value().toLongLong(), 42);
    }

    // Encoding must fail both for an unsupported value at the top level and for one nested inside
    // a list.
    void unsupportedValueIsAnError() {
        QVERIFY(!StandardMessageCodec::encode(QDateTime::currentDateTime()).ok());
        QVERIFY(!StandardMessageCodec::encode(QVariantList{QVariant::fromValue(QPoint(1, 2))}).ok());
    }

    // Each row pairs bytes with a fragment expected in the error message. This checks that the
    // decoder fails for the stated reason, not for some earlier one.
    void malformed_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "truncated";
        QTest::newRow("unknown tag") << QByteArray("\x2a", 1) << "unknown type tag";
        QTest::newRow("int32 cut short") << QByteArray("\x03\x01\x02", 3) << "truncated";
        QTest::newRow("double cut short") << QByteArray("\x06\x00\x00", 3) << "truncated";
        QTest::newRow("text length past end") << QByteArray("\x07\x05" "ab", 4) << "past the end";
        QTest::newRow("wide size past end") << QByteArray("\x07\xff\xff\xff\xff\x7f", 6)
                                            << "past the end";
        QTest::newRow("size header cut") << QByteArray("\x08\xfe\x01", 3) << "truncated";
        QTest::newRow("list count past end") << QByteArray("\x0c\x09\x00", 3) << "past the end";
        QTest::newRow("huge list count") << QByteArray("\x0c\xff\xff\xff\xff\xff", 6)
                                         << "past the end";
        QTest::newRow("map key not text") << QByteArray("\x0d\x01\x03\x01\x00\x00\x00\x00", 8)
                                          << "not a text";
        QTest::newRow("trailing bytes") << QByteArray("\x00\x00", 2) << "left after";
        // Only the writer's own forms decode: another form of the same value would not encode
        // back to the bytes that came.
        QTest::newRow("small integer in the long form")
            << QByteArray("\x04\x07\x00\x00\x00\x00\x00\x00\x00", 9) << "long form";
        QTest::newRow("short size in the 16-bit form") << QByteArray("\x07\xfe\x01\x00" "a", 5)
                                                       << "longer form";
        QTest::newRow("16-bit size in the 32-bit form")
            << QByteArray("\x08\xff\x01\x00\x00\x00" "a", 7) << "longer form";
        QTest::newRow("text not UTF-8") << QByteArray("\x07\x02\xd0\x28", 4) << "UTF-8";
        QTest::newRow("map keys out of order")
            << QByteArray("\x0d\x02\x07\x01" "b\x00\x07\x01" "a\x00", 10) << "out of order";
        QTest::newRow("map key repeated")
            << QByteArray("\x0d\x02\x07\x01" "a\x01\x07\x01" "a\x02", 10) << "repeated";
        // The byte appended after 100 nested lists becomes the innermost element, so the expected
        // failure is depth and not truncation.
        QByteArray deep = QByteArray("\x0c\x01", 2).repeated(100); // 100 nested one-element lists
        deep.append('\x00');
        QTest::newRow("nesting too deep") << deep << "nested deeper";
    }

    // Every decode failure shares the code CODEC_ERROR, so the cause can only be told apart by a
    // substring of the message.
    void malformed() {
        QFETCH(QByteArray, message);
        QFETCH(QString, reason);
        const auto decoded = StandardMessageCodec::decode(message);
        QVERIFY(!decoded.ok());
        QCOMPARE(decoded.error().code, QStringLiteral("CODEC_ERROR"));
        QVERIFY2(decoded.error().message.contains(reason), qPrintable(decoded.error().message));
    }

    // Port 443 goes in as an int and is read back with toLongLong, following the widening to 64
    // bits.
    void methodCallRoundTrip() {
        const MethodCall call{QStringLiteral("ping"),
                              QVariantMap{{"host", "127.0.0.1"}, {"port", 443}, {"timeout", 3000}}};
        const auto decoded =
            StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call).value());
        QVERIFY(decoded.ok());
        QCOMPARE(decoded->method, call.method);
        QCOMPARE(decoded->arguments.toMap().value("port").toLongLong(), 443);
    }

    // Both inputs must be rejected; only the failure is checked here, not its message.
    void methodCallMalformed() {
        QVERIFY(!StandardMethodCodec::decodeMethodCall(QByteArray("\x03\x01\x00\x00\x00\x00", 6)).ok());
        QVERIFY(!StandardMethodCodec::decodeMethodCall(QByteArray("\x07\x04st", 4)).ok());
    }

    // In error rows the value column holds the details, which are read back through details().
    // Success rows are read back through value().
    void results_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("success text") << int(MethodResult::Kind::Success) << QVariant("pending") << "" << "";
        QTest::newRow("success null") << int(MethodResult::Kind::Success) << QVariant() << "" << "";
        QTest::newRow("error") << int(MethodResult::Kind::Error) << QVariant(QVariantMap{{"a", qint64(1)}})
                               << "SAVE_ERROR" << "Не удалось сохранить";
        QTest::newRow("not implemented") << int(MethodResult::Kind::NotImplemented) << QVariant() << "" << "";
    }

    void results() {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // The int from the table is cast back to the enum to choose which factory builds the
        // original result.
        const auto k = MethodResult::Kind(kind);
        const MethodResult original = k == MethodResult::Kind::Success ? MethodResult::success(value)
                                      : k == MethodResult::Kind::Error
                                          ? MethodResult::error(code, message, value)
                                          : MethodResult::notImplemented();
        const MethodResult decoded =
            StandardMethodCodec::decodeResult(StandardMethodCodec::encodeResult(original).value());
        QCOMPARE(int(decoded.kind()), kind);
        QCOMPARE(decoded.code(), code);
        QCOMPARE(decoded.message(), message);
        const QVariant carried = k == MethodResult::Kind::Error ? decoded.details() : decoded.value();
        // A not-implemented result carries nothing, so its decoded value must be invalid.
        QCOMPARE(carried, k == MethodResult::Kind::NotImplemented ? QVariant() : value);
    }

    // For these rows, decodeResult still returns a MethodResult, but of kind error with code
    // CODEC_ERROR. The rows cover an unknown envelope, a missing success value, a non-text error
    // code and trailing bytes.
    void malformedReplyIsCodecError_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("unknown envelope") << QByteArray("\x05", 1);
        QTest::newRow("success without value") << QByteArray("\x00", 1);
        QTest::newRow("error code not text") << QByteArray("\x01\x00\x00\x00", 4);
        QTest::newRow("trailing") << QByteArray("\x00\x00\x00", 3);
    }

    void malformedReplyIsCodecError() {
        QFETCH(QByteArray, reply);
        const MethodResult decoded = StandardMethodCodec::decodeResult(reply);
        QVERIFY(decoded.isError());
        QCOMPARE(decoded.code(), QStringLiteral("CODEC_ERROR"));
    }
};

// The codec needs no GUI application, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(TestCodec)
#include "test_codec.moc"
