/*
 * Checks how the record types are read from decoded JSON: which members are required, what absent
 * or null members default to, and which value kinds are refused, with the key named in the error.
 * It also checks how dates with and without a zone become QDateTime values, how server flags are
 * built from country codes, and that a list of records fails as a whole. Fixture text is decoded
 * with JsonDecoder and passed to the named record's fromJson through parseRecord. The resulting
 * gadget's own properties are then flattened into a map, so one table-driven test can compare any
 * record type by property name.
 */
#include "core/models/device.h"
#include "core/models/plan.h"
#include "core/models/record_list.h"
#include "core/models/server.h"
#include "core/models/subscription.h"
#include "core/models/user.h"
#include "core/utils/deployment.h"
#include "core/utils/json_decoder.h"

#include <QMetaProperty>
#include <QtTest>

using namespace velmoran;

namespace {

const char *const userJson =
    R"({"id":"u1","email":"a@b.ru","vlessUuid":"5b0c","name":null,"telegramId":"77"})";
// Left without its closing brace, so rows can append extra members and then close the object.
const char *const subscriptionJson =
    R"({"isActive":true,"endDate":"2025-03-01T00:00:00Z","planName":"Premium","daysLeft":12)";
// Open at the end, like subscriptionJson, for rows to complete.
const char *const serverJson =
    R"({"id":"s1","name":"Frankfurt 1","country":"Germany","countryCode":"de","city":"Frankfurt")";

// Any fixture that fails to decode or is not an object stops the whole run through qFatal, because
// the fault is in the table and not in the code under test.
QVariantMap parseObject(const QByteArray &text) {
    const auto decoded = JsonDecoder::decode(text);
    if (!decoded.ok() || decoded.value().typeId() != QMetaType::QVariantMap) {
        qFatal("bad fixture: %s", text.constData());
    }
    return decoded.value().toMap();
}

// Parses `json` as the named record; on success returns its properties, on failure the error.
Result<QVariantMap> parseRecord(const QString &record, const QVariantMap &json) {
    // Generic over the Result type that each fromJson returns; a failed parse passes its error
    // through unchanged.
    const auto collect = [](const auto &parsed) -> Result<QVariantMap> {
        if (!parsed) {
            return parsed.error();
        }
        QVariantMap properties;
        const QMetaObject &meta = std::decay_t<decltype(parsed.value())>::staticMetaObject;
        // Starting at propertyOffset reads only the properties the record type declares itself,
        // and readOnGadget reads each one from the value without needing a QObject.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            properties.insert(QString::fromLatin1(meta.property(i).name()),
                              meta.property(i).readOnGadget(&parsed.value()));
        }
        return properties;
    };
    if (record == QLatin1String("User")) return collect(User::fromJson(json));
    if (record == QLatin1String("Subscription")) return collect(Subscription::fromJson(json));
    if (record == QLatin1String("Server")) return collect(Server::fromJson(json));
    if (record == QLatin1String("Plan")) return collect(Plan::fromJson(json));
    // Any record name not matched above is parsed as a Device.
    return collect(Device::fromJson(json));
}

// These helpers give expected dates the time spec that fromJson later checks on its own.
QDateTime local(int y, int m, int d, int h = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime);
}

QDateTime utc(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

} // namespace

class TestRecords final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Deployment deployment;
        // Registers the placeholder domain that User checks addresses against; the user rows
        // depend on it, so it is set once before any test runs.
        deployment.placeholderEmailDomain = QStringLiteral("tg.example.test");
        Deployment::setCurrent(deployment);
    }

    void fromJson_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failKey"); // empty: the parse succeeds
        QTest::addColumn<QVariantMap>("expected");

        const QByteArray sub(subscriptionJson);
        const QByteArray srv(serverJson);
        // Only the listed properties are checked; a null name reads back as an empty text and an
        // absent emailVerified as false.
        QTest::newRow("user: optional null, flag default")
            << "User" << QByteArray(userJson) << ""
            << QVariantMap{{"name", QString()}, {"telegramId", "77"}, {"emailVerified", false},
                           {"displayEmail", "a@b.ru"}};
        // The address ends with @ followed by the placeholder domain, so displayEmail is empty;
        // the next two rows show that the match is on the exact ending and is case-sensitive.
        QTest::newRow("user: placeholder address shows no e-mail")
            << "User" << QByteArray(R"({"id":"u","email":"x@tg.example.test","vlessUuid":"v"})")
            << "" << QVariantMap{{"displayEmail", QString()}};
        QTest::newRow("user: placeholder domain only in the middle")
            << "User"
            << QByteArray(R"({"id":"u","email":"x@tg.example.test.ru","vlessUuid":"v"})") << ""
            << QVariantMap{{"displayEmail", "x@tg.example.test.ru"}};
        QTest::newRow("user: placeholder test is case-sensitive")
            << "User" << QByteArray(R"({"id":"u","email":"x@TG.example.test","vlessUuid":"v"})")
            << "" << QVariantMap{{"displayEmail", "x@TG.example.test"}};
        // A missing required member fails the parse, and its key is both the error details and
        // part of the message.
        QTest::newRow("user: missing required") << "User" << QByteArray(R"({"id":"u","email":"e"})")
                                                << "vlessUuid" << QVariantMap{};
        QTest::newRow("user: id of the wrong kind")
            << "User" << QByteArray(R"({"id":7,"email":"e","vlessUuid":"v"})") << "id"
            << QVariantMap{};
        QTest::newRow("user: flag as text")
            << "User" << QByteArray(R"({"id":"u","email":"e","vlessUuid":"v","emailVerified":"true"})")
            << "emailVerified" << QVariantMap{};

        // Absent and null devicesLimit both fall back to 5, and the Z ending gives a UTC end date.
        QTest::newRow("subscription: limit missing is 5")
            << "Subscription" << sub + "}" << ""
            << QVariantMap{{"devicesLimit", 5}, {"daysLeft", 12},
                           {"endDate", utc(2025, 3, 1)}};
        QTest::newRow("subscription: limit null is 5")
            << "Subscription" << sub + R"(,"devicesLimit":null})" << ""
            << QVariantMap{{"devicesLimit", 5}};
        QTest::newRow("subscription: limit given")
            << "Subscription" << sub + R"(,"devicesLimit":3})" << ""
            << QVariantMap{{"devicesLimit", 3}};
        // 5.0 is refused for an integer member even though it is whole; port 443.0 below fails the
        // same way.
        QTest::newRow("subscription: integer written 5.0 fails")
            << "Subscription" << sub + R"(,"devicesLimit":5.0})" << "devicesLimit" << QVariantMap{};
        // 03:30 at +03:00 is 00:30 UTC, and the result is kept in UTC rather than at the given
        // offset.
        QTest::newRow("subscription: offset gives UTC")
            << "Subscription"
            << QByteArray(R"({"isActive":false,"endDate":"2025-03-01T03:30:00+03:00","planName":"p","daysLeft":0})")
            << "" << QVariantMap{{"endDate", utc(2025, 3, 1, 0, 30)}};
        // Without a zone the text is read as local time, and a bare date as local midnight.
        QTest::newRow("subscription: no zone is local time")
            << "Subscription"
            << QByteArray(R"({"isActive":false,"endDate":"2025-03-01T00:00:00","planName":"p","daysLeft":0})")
            << "" << QVariantMap{{"endDate", local(2025, 3, 1)}};
        QTest::newRow("subscription: date only is local midnight")
            << "Subscription"
            << QByteArray(R"({"isActive":false,"endDate":"2025-03-01","planName":"p","daysLeft":0})")
            << "" << QVariantMap{{"endDate", local(2025, 3, 1)}};
        QTest::newRow("subscription: fraction kept")
            << "Subscription"
            << QByteArray(R"({"isActive":true,"endDate":"2025-03-01T10:00:00.250Z","planName":"p","daysLeft":1})")
            << "" << QVariantMap{{"endDate", utc(2025, 3, 1, 10).addMSecs(250)}};
        QTest::newRow("subscription: not a date")
            << "Subscription"
            << QByteArray(R"({"isActive":true,"endDate":"1 March 2025","planName":"p","daysLeft":1})")
            << "endDate" << QVariantMap{};
        // A day past the end of its month fails on endDate, and so does an offset whose minutes go
        // past 59.
        QTest::newRow("subscription: impossible date")
            << "Subscription"
            << QByteArray(R"({"isActive":true,"endDate":"2025-02-30","planName":"p","daysLeft":1})")
            << "endDate" << QVariantMap{};
        QTest::newRow("subscription: offset minutes past 59 fail")
            << "Subscription"
            << QByteArray(R"({"isActive":true,"endDate":"2025-03-01T00:00:00+05:99","planName":"p","daysLeft":1})")
            << "endDate" << QVariantMap{};
        // An offset may move a time out of the years the form can hold; such a value could not be
        // written back.
        QTest::newRow("subscription: offset moving before year 1 fails")
            << "Subscription"
            << QByteArray(R"({"isActive":true,"endDate":"0001-01-01T00:00:00+05:00","planName":"p","daysLeft":1})")
            << "endDate" << QVariantMap{};
        // +05:00 on the first moment of year 1 moves it back into year 0, and -05:00 on the last
        // hour of year 9999 moves it forward into year 10000; both fail.
        QTest::newRow("subscription: offset moving past year 9999 fails")
            << "Subscription"
            << QByteArray(R"({"isActive":true,"endDate":"9999-12-31T23:00:00-05:00","planName":"p","daysLeft":1})")
            << "endDate" << QVariantMap{};
        // Both isActive and endDate have the wrong kind, and isActive is the one named.
        QTest::newRow("subscription: first bad key is named")
            << "Subscription" << QByteArray(R"({"isActive":1,"endDate":5})") << "isActive"
            << QVariantMap{};

        // An absent port reads as an invalid variant and an absent ip as empty text; the flag is
        // built from the lower-case code.
        QTest::newRow("server: optional members absent")
            << "Server" << srv + "}" << ""
            << QVariantMap{{"port", QVariant()}, {"ip", QString()}, {"isHysteria2", false},
                           {"flagEmoji", QStringLiteral("\U0001F1E9\U0001F1EA")}};
        QTest::newRow("server: port 443.0 fails")
            << "Server" << srv + R"(,"port":443.0})" << "port" << QVariantMap{};
        QTest::newRow("server: port as text fails")
            << "Server" << srv + R"(,"port":"443"})" << "port" << QVariantMap{};
        // A null isReachable takes its default instead of failing, while the text yes fails.
        QTest::newRow("server: reachable null defaults")
            << "Server" << srv + R"(,"isReachable":null,"port":8443,"protocol":"hysteria2"})" << ""
            << QVariantMap{{"port", qint64(8443)}, {"isHysteria2", true}};
        QTest::newRow("server: reachable as text fails")
            << "Server" << srv + R"(,"isReachable":"yes"})" << "isReachable" << QVariantMap{};
        // Only the exact lower-case hysteria2 sets isHysteria2.
        QTest::newRow("server: protocol compared exactly")
            << "Server" << srv + R"(,"protocol":"Hysteria2"})" << ""
            << QVariantMap{{"isHysteria2", false}};
        QTest::newRow("server: pingMs fraction fails")
            << "Server" << srv + R"(,"pingMs":12.5})" << "pingMs" << QVariantMap{};

        // Price accepts both a number and text: 199 and 299.00 given as text read as numbers, but
        // text that is not a finite number fails, and so do null and a flag.
        QTest::newRow("plan: price as text")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":"199","durationDays":30})") << ""
            << QVariantMap{{"price", 199.0}, {"durationDays", 30}};
        QTest::newRow("plan: price with fraction")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":199.5,"durationDays":30})") << ""
            << QVariantMap{{"price", 199.5}};
        QTest::newRow("plan: price text with decimals")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":"299.00","durationDays":30})")
            << "" << QVariantMap{{"price", 299.0}};
        QTest::newRow("plan: price of letters fails")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":"abc","durationDays":30})")
            << "price" << QVariantMap{};
        QTest::newRow("plan: price not a number fails")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":"nan","durationDays":30})")
            << "price" << QVariantMap{};
        QTest::newRow("plan: infinite price fails")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":"inf","durationDays":30})")
            << "price" << QVariantMap{};
        QTest::newRow("plan: price null fails")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":null,"durationDays":30})")
            << "price" << QVariantMap{};
        QTest::newRow("plan: price as flag fails")
            << "Plan" << QByteArray(R"({"id":"p","name":"M","price":true,"durationDays":30})")
            << "price" << QVariantMap{};

        // deviceId may be absent and reads as empty, while lastSeen is required.
        QTest::newRow("device: deviceId missing is empty")
            << "Device"
            << QByteArray(R"({"id":"d","name":"Mac","platform":"macos","lastSeen":"2025-01-02T03:00:00Z"})")
            << "" << QVariantMap{{"deviceId", QString()}, {"lastSeen", utc(2025, 1, 2, 3)}};
        QTest::newRow("device: lastSeen missing fails")
            << "Device" << QByteArray(R"({"id":"d","name":"Mac","platform":"macos"})") << "lastSeen"
            << QVariantMap{};
    }

    void fromJson() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, failKey);
        QFETCH(QVariantMap, expected);

        const auto parsed = parseRecord(record, parseObject(json));
        if (!failKey.isEmpty()) {
            QVERIFY2(!parsed.ok(), "parse should fail");
            // details carries the bare key, and message is a text that contains it.
            QCOMPARE(parsed.error().details.toString(), failKey);
            QVERIFY(parsed.error().message.contains(failKey));
            return;
        }
        QVERIFY2(parsed.ok(), qPrintable(parsed.ok() ? QString() : parsed.error().message));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QVariant actual = parsed.value().value(it.key());
            // QDateTime equality compares instants only, so the time spec is checked on its own to
            // tell UTC from local time.
            if (it.value().typeId() == QMetaType::QDateTime) {
                QCOMPARE(actual.toDateTime(), it.value().toDateTime());
                QCOMPARE(actual.toDateTime().timeSpec(), it.value().toDateTime().timeSpec());
            } else if (!it.value().isValid()) {
                QVERIFY2(!actual.isValid(), qPrintable(it.key()));
            } else {
                // Comparing as text lets 5 match whatever integer type the property has, and 199.0
                // match a double.
                QCOMPARE(actual.toString(), it.value().toString());
            }
        }
    }

    void flagEmoji_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag");
        QTest::newRow("upper") << "RU" << QStringLiteral("\U0001F1F7\U0001F1FA");
        QTest::newRow("lower") << "ru" << QStringLiteral("\U0001F1F7\U0001F1FA");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("three letters") << "USA"
                                       << QStringLiteral("\U0001F1FA\U0001F1F8\U0001F1E6");
        // Each character is upper-cased and shifted by one fixed offset that takes 'A' (0x41) to
        // U+1F1E6, so '1' (0x31) lands on U+1F1D6; nothing limits the code to two letters.
        QTest::newRow("digit shifted too") << "1" << QString::fromUcs4(U"\U0001F1D6");
    }

    void flagEmoji() {
        QFETCH(QString, code);
        QFETCH(QString, flag);
        // Only the five required members are given, so the flag depends on countryCode alone.
        const auto server = Server::fromJson(QVariantMap{
            {"id", "s"}, {"name", "n"}, {"country", "c"}, {"countryCode", code}, {"city", "x"}});
        QVERIFY(server.ok());
        QCOMPARE(server->flagEmoji(), flag);
    }

    void listFailsAsWhole() {
        const QVariantMap good{{"id", "s"}, {"name", "n"}, {"country", "c"},
                               {"countryCode", "DE"}, {"city", "x"}};
        // recordsFromJson takes a variant that holds a list of objects and parses each one.
        const auto ok = recordsFromJson<Server>(QVariantList{good, good});
        QVERIFY(ok.ok());
        QCOMPARE(ok.value().size(), 2);

        QVariantMap bad = good;
        bad.insert("port", 1.5);
        // One bad element, whether a fractional port or a non-object, fails the whole list, and so
        // does a map given in place of a list.
        QVERIFY(!recordsFromJson<Server>(QVariantList{good, bad}).ok());
        QVERIFY(!recordsFromJson<Server>(QVariantList{good, 5}).ok());
        QVERIFY(!recordsFromJson<Server>(QVariantMap{}).ok());
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
