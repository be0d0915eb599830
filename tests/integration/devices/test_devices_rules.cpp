// The rules of the device screens, the link dispatcher and the reminders that depend only on
// their inputs. Run with TZ=Asia/Vladivostok (UTC+10, no daylight saving) so that UTC and local
// calendar days differ.

#include "core/models/subscription.h"
#include "core/services/deep_link_service.h"
#include "core/services/notification_service.h"
#include "core/utils/iso_date_time.h"
#include "features/devices/devices_controller.h"
#include "features/devices/share_controller.h"

#include <QtTest>

using namespace velmoran;
using Kind = DeepLinkService::Kind;

// Registering both optional types lets QTest::addColumn and QFETCH carry them as column values;
// the limitLine and parseLink rows need this to build.
Q_DECLARE_METATYPE(std::optional<DeepLinkService::Action>)
Q_DECLARE_METATYPE(std::optional<Subscription>)

namespace {

// Parses with the project's ISO parser and asserts that it succeeded, because every literal in
// these tests is written to parse. The asserted optional is then dereferenced, so the returned
// value keeps whatever zone the text gave: Z gives UTC, an offset gives that offset, and no suffix
// gives local time.
QDateTime at(const char *iso) {
    const auto parsed = parseIsoDateTime(QString::fromLatin1(iso));
    Q_ASSERT(parsed);
    return *parsed;
}

// The token has the lowercase-hex UUID form of 36 characters. The referral rows depend on that
// exact shape, because an upper-cased copy and a 35-character prefix of it must both be rejected.
const QString uuid = QStringLiteral("3f1c2b9a-8d4e-4f6a-9b1c-0123456789ab");

} // namespace

// Data-driven cases for static rules that need no running application: the date and limit texts,
// platform icons, the share countdown and link, deep-link parsing and reminder planning. Each
// _data slot fills a table, and its twin slot runs once per row.
class TestDevicesRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Guards the environment before any row runs. If TZ is not the expected zone, the rows built
    // on a UTC/local day split would pass or fail for the wrong reason. The second check proves
    // that the zone database really applies +10: midnight UTC must read as 10:00 locally.
    void initTestCase() {
        QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Vladivostok"));
        QCOMPARE(at("2030-03-01T00:00:00Z").toLocalTime().time(), QTime(10, 0));
    }

    // The rows step across each unit boundary with now fixed at 12:00 UTC on 10 March 2026. Under
    // 60 s gives the sub-minute text, from 61 s whole minutes, from 3600 s whole hours, from 24 h
    // up to just under 48 h the one-day text, and from 48 h a plain date.
    void formatDate_data() {
        QTest::addColumn<QDateTime>("lastSeen");
        QTest::addColumn<QString>("text");
        const QDateTime now = at("2026-03-10T12:00:00Z");
        QTest::newRow("59 s") << now.addSecs(-59) << "только что";
        // 59.9 s is still under a minute, so rounding the elapsed time up to 60 s would break this
        // row.
        QTest::newRow("59.9 s") << now.addMSecs(-59900) << "только что";
        QTest::newRow("61 s") << now.addSecs(-61) << "1 мин. назад";
        QTest::newRow("59 min 59 s") << now.addSecs(-3599) << "59 мин. назад";
        QTest::newRow("1 h") << now.addSecs(-3600) << "1 ч. назад";
        // 86340 s is 23 h 59 min, and the expected 23 shows that hours are floored, not rounded to
        // 24.
        QTest::newRow("23 h 59 min") << now.addSecs(-86340) << "23 ч. назад";
        QTest::newRow("24 h") << now.addSecs(-86400) << "вчера";
        QTest::newRow("25 h") << now.addSecs(-25 * 3600) << "вчера";
        QTest::newRow("47 h 59 min") << now.addSecs(-(47 * 3600 + 59 * 60)) << "вчера";
        // At exactly 48 h the date of 8 March is shown: the day has no padding, the month is two
        // digits, then the full year.
        QTest::newRow("48 h") << now.addSecs(-48 * 3600) << "8.03.2026";
        // A lastSeen ten minutes after now, as clock skew can give, must still read as the
        // sub-minute text rather than a negative span.
        QTest::newRow("future") << now.addSecs(600) << "только что";
        // The calendar day in the zone the backend gave: 23:30 UTC is already the 2nd locally.
        QTest::newRow("UTC day") << at("2026-03-01T23:30:00Z") << "1.03.2026";
        // With no zone suffix the value is local, and its own calendar day, 25 November, is the
        // one shown.
        QTest::newRow("local day") << at("2025-11-25T08:00:00") << "25.11.2025";
    }

    // The same fixed now is passed as the second argument, so no row depends on the wall clock.
    void formatDate() {
        QFETCH(QDateTime, lastSeen);
        QFETCH(QString, text);
        QCOMPARE(DevicesController::formatDate(lastSeen, at("2026-03-10T12:00:00Z")), text);
    }

    // withLimit builds the Subscription through fromJson with every other field present, and
    // leaves devicesLimit out when the limit is 0 so that the missing-field case is covered. With
    // no subscription or no devicesLimit, limitOf must give 5. The red column shows the urgency
    // rule count >= limit - 1: for limit 3, counts 2 and 3 are red and 1 is not; for the default
    // of 5, count 4 is red and 3 is not.
    void limitLine_data() {
        QTest::addColumn<std::optional<Subscription>>("subscription");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("red");
        const auto withLimit = [](qint64 limit) {
            QVariantMap json{{"isActive", true}, {"endDate", "2030-01-01T00:00:00Z"},
                             {"planName", "Duo"}, {"daysLeft", qint64(30)}};
            if (limit > 0) {
                json.insert("devicesLimit", limit);
            }
            return std::optional(Subscription::fromJson(json).value());
        };
        QTest::newRow("no subscription, none") << std::optional<Subscription>() << 0
                                               << "Можно добавить 5. Добавлено: 0" << false;
        QTest::newRow("no subscription, 4") << std::optional<Subscription>() << 4
                                            << "Можно добавить 5. Добавлено: 4" << true;
        QTest::newRow("limit 3, 0") << withLimit(3) << 0 << "Можно добавить 3. Добавлено: 0" << false;
        QTest::newRow("limit 3, 1") << withLimit(3) << 1 << "Можно добавить 3. Добавлено: 1" << false;
        QTest::newRow("limit 3, 2") << withLimit(3) << 2 << "Можно добавить 3. Добавлено: 2" << true;
        QTest::newRow("limit 3, 3") << withLimit(3) << 3 << "Можно добавить 3. Добавлено: 3" << true;
        QTest::newRow("limit missing") << withLimit(0) << 3 << "Можно добавить 5. Добавлено: 3" << false;
    }

    void limitLine() {
        QFETCH(std::optional<Subscription>, subscription);
        QFETCH(int, count);
        QFETCH(QString, line);
        QFETCH(bool, red);
        // The limit is derived once and the same int feeds both the text and the urgency check, so
        // both are tested against one limit.
        const int limit = DevicesController::limitOf(subscription);
        QCOMPARE(DevicesController::limitLine(limit, count), line);
        QCOMPARE(DevicesController::isLimitUrgent(limit, count), red);
    }

    // Only the exact lowercase ios and windows get icons of their own. macos, a capitalised iOS
    // and the empty string all fall back to the android icon, so matching must be case-sensitive
    // with a single default.
    void platformIcon_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("icon");
        QTest::newRow("ios") << "ios" << "iphone";
        QTest::newRow("windows") << "windows" << "windows";
        QTest::newRow("macos") << "macos" << "android";
        QTest::newRow("android") << "android" << "android";
        QTest::newRow("iOS, other case") << "iOS" << "android";
        QTest::newRow("empty") << "" << "android";
    }

    void platformIcon() {
        QFETCH(QString, platform);
        QFETCH(QString, icon);
        QCOMPARE(DevicesController::platformIcon(platform), icon);
    }

    // The seconds split into unpadded minutes and a two-digit seconds part. For example 299 gives
    // 4 and 59, and 9 gives 0:09.
    void countdown_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("300") << 300 << "Действителен 5:00";
        QTest::newRow("299") << 299 << "Действителен 4:59";
        QTest::newRow("60") << 60 << "Действителен 1:00";
        QTest::newRow("59") << 59 << "Действителен 0:59";
        QTest::newRow("9") << 9 << "Действителен 0:09";
        QTest::newRow("1") << 1 << "Действителен 0:01";
    }

    void countdown() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(ShareController::formatCountdown(seconds), text);
    }

    // The token must be appended exactly as received: + and / stay unencoded, which matches the
    // parse row where a + in a join token is kept.
    void shareLinkKeepsTheTokenAsReceived() {
        QCOMPARE(ShareController::linkFor(uuid), "velmoran://join?token=" + uuid);
        QCOMPARE(ShareController::linkFor("a+b/c"), QStringLiteral("velmoran://join?token=a+b/c"));
    }

    // An empty Maybe means parse must reject the link. Custom-scheme links need the scheme and a
    // host after //, and both compare case-insensitively. auth, join and qr-login need a non-empty
    // query item named exactly token, and its value is percent-decoded while + stays as it is.
    // bind-telegram-done and cc-connect take no token and ignore any query.
    void parseLink_data() {
        using Action = DeepLinkService::Action;
        using Maybe = std::optional<Action>;
        QTest::addColumn<QString>("link");
        QTest::addColumn<Maybe>("action");
        const Maybe none;
        QTest::newRow("auth") << "velmoran://auth?token=s3ss10n" << Maybe(Action{Kind::Auth, "s3ss10n"});
        QTest::newRow("auth without token") << "velmoran://auth" << none;
        QTest::newRow("join") << "velmoran://join?token=" + uuid << Maybe(Action{Kind::Join, uuid});
        QTest::newRow("join, token percent-decoded")
            << "velmoran://join?token=a%2Fb%20c%3Fd" << Maybe(Action{Kind::Join, "a/b c?d"});
        QTest::newRow("join, plus kept") << "velmoran://join?token=a+b" << Maybe(Action{Kind::Join, "a+b"});
        QTest::newRow("join without token") << "velmoran://join" << none;
        QTest::newRow("join with empty token") << "velmoran://join?token=" << none;
        QTest::newRow("join with other member") << "velmoran://join?tok=x" << none;
        QTest::newRow("join, scheme and host in capitals")
            << "VELMORAN://JOIN?token=x" << Maybe(Action{Kind::Join, "x"});
        QTest::newRow("qr-login") << "velmoran://qr-login?token=q1" << Maybe(Action{Kind::QrLogin, "q1"});
        QTest::newRow("qr-login empty") << "velmoran://qr-login?token=" << none;
        QTest::newRow("bind-telegram-done")
            << "velmoran://bind-telegram-done" << Maybe(Action{Kind::BindTelegramDone, {}});
        QTest::newRow("bind-telegram-done with query")
            << "velmoran://bind-telegram-done?ok=1" << Maybe(Action{Kind::BindTelegramDone, {}});
        QTest::newRow("cc-connect") << "velmoran://cc-connect" << Maybe(Action{Kind::CcConnect, {}});
        QTest::newRow("unknown host") << "velmoran://settings?token=x" << none;
        // Without // there is no host, so the link is rejected even though join appears after the
        // colon.
        QTest::newRow("no host") << "velmoran:join?token=x" << none;
        QTest::newRow("other scheme") << "vlmoran://join?token=x" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("not a link") << "join the fun" << none;
        // An https link on the store host is a referral. Its referrer parameter, once decoded,
        // must contain token= followed by a lowercase 36-character UUID; here that text sits after
        // another pair joined by an encoded &.
        QTest::newRow("referral")
            << "https://velmoran.app/install?id=x&referrer=utm_source%3Dshare%26token%3D" + uuid
            << Maybe(Action{Kind::Referral, uuid});
        QTest::newRow("referral, host in capitals")
            << "https://VELMORAN.APP/?referrer=token%3D" + uuid << Maybe(Action{Kind::Referral, uuid});
        // The second token differs only by digits, so a parser that took the last occurrence would
        // fail this row.
        QTest::newRow("referral, first match")
            << "https://velmoran.app/?referrer=token%3D" + uuid + "%26token%3D" + QString(uuid).replace('3', '4')
            << Maybe(Action{Kind::Referral, uuid});
        // An upper-cased UUID gives no action at all; it is not turned into a lowercase token.
        QTest::newRow("referral, upper-case hex")
            << "https://velmoran.app/?referrer=token%3D" + uuid.toUpper() << none;
        QTest::newRow("referral, token too short")
            << "https://velmoran.app/?referrer=token%3D" + uuid.left(35) << none;
        // The host must equal the store host and may not merely begin with it.
        QTest::newRow("referral, other host")
            << "https://velmoran.app.example.org/?referrer=token%3D" + uuid << none;
        // The store host is accepted only over https.
        QTest::newRow("referral, plain http") << "http://velmoran.app/?referrer=token%3D" + uuid << none;
        // A token item directly on the store URL is ignored; only a token inside referrer counts.
        QTest::newRow("store page without referrer") << "https://velmoran.app/?token=" + uuid << none;
    }

    // The store host is passed as velmoran.app, which is what the referral rows are written for.
    // Kinds are compared through kindName so that a failure prints readable names. The token is
    // only checked when an action is expected, since parsed is empty otherwise.
    void parseLink() {
        QFETCH(QString, link);
        QFETCH(std::optional<DeepLinkService::Action>, action);
        const auto parsed = DeepLinkService::parse(link, QStringLiteral("velmoran.app"));
        QCOMPARE(parsed.has_value(), action.has_value());
        if (action) {
            QCOMPARE(DeepLinkService::kindName(parsed->kind), DeepLinkService::kindName(action->kind));
            QCOMPARE(parsed->token, action->token);
        }
    }

    // plan must return ids 7, 3 and 1 in that order. Each id is the number of days before the
    // end's calendar day, in the zone the end value carries, and each moment is 10:00 local on
    // that day; moments not after now are dropped. For example, end 9 March 00:00 UTC minus 7, 3
    // and 1 days gives 2, 6 and 8 March at 10:00.
    void reminderMoments_data() {
        QTest::addColumn<QDateTime>("endDate");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<QDateTime>>("moments");
        const auto local = [](const char *text) { return at(text); }; // no zone: local time
        QTest::newRow("8 days, UTC")
            << at("2030-03-09T00:00:00Z") << local("2030-03-01T09:00:00") << QList<int>{7, 3, 1}
            << QList<QDateTime>{local("2030-03-02T10:00:00"), local("2030-03-06T10:00:00"),
                                local("2030-03-08T10:00:00")};
        // The end is local 3 March 15:00. Seven and three days back fall in February, before now,
        // so only id 1 is left, on 2 March.
        QTest::newRow("2 days at 15:00, local")
            << local("2030-03-03T15:00:00") << local("2030-03-01T09:00:00") << QList<int>{1}
            << QList<QDateTime>{local("2030-03-02T10:00:00")};
        // An end on local 2 March 08:00 puts id 1 at 10:00 on 1 March, one hour after now, so it
        // is kept.
        QTest::newRow("tomorrow 08:00, before 10:00")
            << local("2030-03-02T08:00:00") << local("2030-03-01T09:00:00") << QList<int>{1}
            << QList<QDateTime>{local("2030-03-01T10:00:00")};
        QTest::newRow("tomorrow 08:00, after 10:00")
            << local("2030-03-02T08:00:00") << local("2030-03-01T11:00:00") << QList<int>{}
            << QList<QDateTime>{};
        // A moment equal to now counts as past: id 1 at 1 March 10:00 is dropped when now is
        // exactly 10:00.
        QTest::newRow("tomorrow 08:00, exactly 10:00")
            << local("2030-03-02T08:00:00") << local("2030-03-01T10:00:00") << QList<int>{}
            << QList<QDateTime>{};
        // 20:00 UTC is 06:00 of the next local day; the reminders follow the UTC days.
        QTest::newRow("UTC evening")
            << at("2030-03-10T20:00:00Z") << local("2030-03-01T09:00:00") << QList<int>{7, 3, 1}
            << QList<QDateTime>{local("2030-03-03T10:00:00"), local("2030-03-07T10:00:00"),
                                local("2030-03-09T10:00:00")};
        // This is the same instant as the UTC evening row, but as a local value its day is 11
        // March, so every reminder lands one day later: 4, 8 and 10 March.
        QTest::newRow("same instant, local")
            << local("2030-03-11T06:00:00") << local("2030-03-01T09:00:00") << QList<int>{7, 3, 1}
            << QList<QDateTime>{local("2030-03-04T10:00:00"), local("2030-03-08T10:00:00"),
                                local("2030-03-10T10:00:00")};
        // 23:00 at +03:00 is 20:00 UTC on 10 March, so the moments match the UTC evening row: 3, 7
        // and 9 March.
        QTest::newRow("with offset, read as UTC")
            << at("2030-03-10T23:00:00+03:00") << local("2030-03-01T09:00:00") << QList<int>{7, 3, 1}
            << QList<QDateTime>{local("2030-03-03T10:00:00"), local("2030-03-07T10:00:00"),
                                local("2030-03-09T10:00:00")};
        // The end is a month before now, so every candidate moment is past and the plan is empty.
        QTest::newRow("ended already")
            << at("2030-02-01T00:00:00Z") << local("2030-03-01T09:00:00") << QList<int>{}
            << QList<QDateTime>{};
    }

    // The ids and moments are collected in the order plan returns them, so the expected lists
    // check the order too. Each moment is also required on its own to fall at 10:00 local time.
    void reminderMoments() {
        QFETCH(QDateTime, endDate);
        QFETCH(QDateTime, now);
        QFETCH(QList<int>, ids);
        QFETCH(QList<QDateTime>, moments);
        const auto planned = NotificationService::plan(endDate, now);
        QList<int> gotIds;
        QList<QDateTime> gotMoments;
        for (const auto &reminder : planned) {
            gotIds.append(reminder.id);
            gotMoments.append(reminder.at);
            QCOMPARE(reminder.at.toLocalTime().time(), QTime(10, 0));
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotMoments, moments);
    }
};

// The main needs no GUI, since only static functions are called. The moc include that follows is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDevicesRules)
#include "test_devices_rules.moc"
