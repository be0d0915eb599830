// Subscription reminders through the host's notification plug-in (its schedule file on disk),
// and the session handing them over at sign-in and taking them back at sign-out.

#include "devices_rig.h"
#include "script_server.h"

#include "core/services/notification_service.h"
#include "plugins/linux_notifications.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// The result is an empty array when the file is missing or does not hold a JSON array, so the size
// checks read a removed file as zero entries.
QJsonArray scheduleFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Builds a profile answer body with the end date as UTC ISO text and the isActive flag. daysLeft
// stays 8 whatever end is given.
QByteArray profileEnding(const QDateTime &end, bool active) {
    return QStringLiteral(R"({"data":{"id":"u1","email":"a@b.ru","vlessUuid":"v1","subscription":)"
                          R"({"isActive":%1,"endDate":"%2","planName":"Premium","daysLeft":8}}})")
        .arg(active ? "true" : "false", end.toUTC().toString(Qt::ISODate))
        .toUtf8();
}

} // namespace

// Drives NotificationService against a LinuxNotifications plug-in that keeps its schedule in a
// JSON file, then checks both the plug-in's view and the file itself.
class TestReminders final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new directory and a plug-in bound to its notifications.json are created per test, so no
    // schedule carries over from one test to the next.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_file = m_dir->filePath(QStringLiteral("notifications.json"));
        m_plugin = std::make_unique<LinuxNotifications>(m_file);
    }

    void scheduledThroughThePlugin() {
        // The service gets a lookup function rather than the plug-in itself, and it is called when
        // the service needs the facility.
        NotificationService service([this] { return m_plugin.get(); });
        const QDateTime end = QDateTime::currentDateTimeUtc().addDays(8);
        QVERIFY(service.scheduleSubscriptionReminders(end).ok());
        // The plug-in must report the ids in ascending order, unlike plan's 7, 3, 1. An end 8 days
        // ahead keeps all three moments in the future.
        QCOMPARE(m_plugin->scheduledIds(), (QList<int>{1, 3, 7}));
        const QJsonArray saved = scheduleFile(m_file);
        QCOMPARE(saved.size(), 3);
        for (const QJsonValue &entry : saved) {
            const QJsonObject reminder = entry.toObject();
            const QDateTime at = QDateTime::fromString(reminder.value("at").toString(), Qt::ISODateWithMs);
            QCOMPARE(at.toLocalTime().time(), QTime(10, 0));
            const int id = reminder.value("id").toInt();
            // Each saved moment must fall id days before end's date, following the same
            // days-before rule as plan.
            QCOMPARE(at.toLocalTime().date(), end.addDays(-id).date());
            QVERIFY(!reminder.value("title").toString().isEmpty());
        }

        // A renewed subscription moves them; the ones now past are not scheduled.
        QVERIFY(service.scheduleSubscriptionReminders(QDateTime::currentDateTimeUtc().addDays(2)).ok());
        const QList<int> ids = m_plugin->scheduledIds();
        // With 2 days left, only the 1-day reminder lies ahead. The earlier 3 and 7 must be
        // removed, not left in place.
        QCOMPARE(ids, QList<int>{1});
        QCOMPARE(scheduleFile(m_file).size(), 1);

        QVERIFY(service.cancelSubscriptionReminders().ok());
        QVERIFY(m_plugin->scheduledIds().isEmpty());
        QCOMPARE(scheduleFile(m_file).size(), 0);
        // Cancelling what is not scheduled is no error.
        QVERIFY(service.cancelSubscriptionReminders().ok());
    }

    // Reminders live in the plug-in's file: a later run of the application still has them.
    void survivesARestart() {
        {
            // The service is destroyed at the closing brace and the plug-in is reset after it, so
            // only the file carries the schedule into the new plug-in.
            NotificationService service([this] { return m_plugin.get(); });
            QVERIFY(service.scheduleSubscriptionReminders(QDateTime::currentDateTimeUtc().addDays(30)).ok());
        }
        m_plugin.reset();
        LinuxNotifications restarted(m_file);
        QCOMPARE(restarted.scheduledIds(), (QList<int>{1, 3, 7}));
    }

    void withoutAFacility() {
        // With a lookup that gives null, the call that returns a result reports NO_NOTIFICATIONS.
        // The session's schedule and cancelAll calls must simply return, and initialised stays
        // false because no facility was ever found.
        NotificationService service([]() -> LocalNotifications * { return nullptr; });
        const Done scheduled = service.scheduleSubscriptionReminders(QDateTime::currentDateTimeUtc().addDays(8));
        QVERIFY(!scheduled.ok());
        QCOMPARE(scheduled.error().code, QStringLiteral("NO_NOTIFICATIONS"));
        service.schedule(QDateTime::currentDateTimeUtc().addDays(8)); // the session's call: no throw, no effect
        service.cancelAll();
        QVERIFY(!service.initialised());
    }

    // The facility is looked up when first needed (the host registers it after App starts).
    void facilityFoundLate() {
        LinuxNotifications *registered = nullptr;
        // registered is captured by reference and still null when the service is built, so
        // construction must not need a facility. It is set before the first scheduling call.
        NotificationService service([&registered] { return static_cast<LocalNotifications *>(registered); });
        QVERIFY(!service.initialised());
        registered = m_plugin.get();
        QVERIFY(service.scheduleSubscriptionReminders(QDateTime::currentDateTimeUtc().addDays(8)).ok());
        QCOMPARE(m_plugin->scheduledIds().size(), 3);
    }

    void sessionHandsThemOverAndTakesThemBack_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("active subscription") << true << QList<int>{1, 3, 7};
        QTest::newRow("ended subscription") << false << QList<int>{};
    }

    // The token is stored and one profile answer is queued before tryAutoLogin runs. Sign-in must
    // hand over all three reminders only for an active subscription, and logout must leave none in
    // both rows.
    void sessionHandsThemOverAndTakesThemBack() {
        QFETCH(bool, active);
        QFETCH(QList<int>, ids);
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        NotificationService service([this] { return m_plugin.get(); });
        AuthNotifier auth(app.api, app.storage, app.preferences, app.channel, service, Installation::timings());
        QVERIFY(await(app.storage.saveToken(QStringLiteral("tok"))).ok());
        server.enqueue(ScriptServer::json(200, profileEnding(QDateTime::currentDateTimeUtc().addDays(8), active)));
        QVERIFY(await(auth.tryAutoLogin()));
        QCOMPARE(m_plugin->scheduledIds(), ids);
        await(auth.logout());
        QVERIFY(m_plugin->scheduledIds().isEmpty());
    }

    // Reminders that came due while the application was away: the one to show once the session
    // knows the subscription. Times are hours from now; the end the reminder was planned for is
    // given as hours from now too ("-" for a reminder that kept none).
    void overdueReminderToShow_data() {
        QTest::addColumn<QStringList>("pending"); // "id@atHours@plannedEndHours"
        QTest::addColumn<int>("endHours");
        QTest::addColumn<int>("expected"); // 0: none
        // These rows show the rule. Among reminders already due whose kept end equals the current
        // end, and only while that end is still ahead, the one due latest is chosen, whatever the
        // list order. For example, 7@-5@48 is reminder 7, due 5 hours ago, for an end 48 hours
        // ahead; with endHours 48 it is chosen.
        QTest::newRow("same end, ahead") << QStringList{"7@-5@48"} << 48 << 7;
        QTest::newRow("the latest of several") << QStringList{"7@-100@48", "3@-5@48"} << 48 << 3;
        QTest::newRow("latest whatever the order") << QStringList{"3@-5@48", "7@-100@48"} << 48 << 3;
        QTest::newRow("renewed since") << QStringList{"3@-5@48"} << 48 + 720 << 0;
        QTest::newRow("end moved earlier") << QStringList{"3@-5@48"} << 24 << 0;
        // The kept end matches, but it is 5 hours past, so nothing is shown.
        QTest::newRow("end passed") << QStringList{"1@-30@-5"} << -5 << 0;
        QTest::newRow("not yet due") << QStringList{"1@5@48"} << 48 << 0;
        QTest::newRow("due and not due") << QStringList{"3@-5@48", "1@20@48"} << 48 << 3;
        QTest::newRow("no planned end kept") << QStringList{"3@-5@-"} << 48 << 0;
        QTest::newRow("one renewed, one not")
            << QStringList{"7@-100@48", "3@-5@400"} << 48 << 7;
        QTest::newRow("nothing pending") << QStringList{} << 48 << 0;
    }

    void overdueReminderToShow() {
        QFETCH(QStringList, pending);
        QFETCH(int, endHours);
        QFETCH(int, expected);
        const QDateTime now = QDateTime::currentDateTime();
        // Hour offsets from one captured now are turned into UTC values. Due times, planned ends
        // and the current end are all built the same way, so equal offsets give equal instants.
        const auto hours = [&now](const QString &h) { return now.addSecs(h.toLongLong() * 3600).toUTC(); };
        QList<PendingNotification> reminders;
        for (const QString &row : pending) {
            const QStringList parts = row.split('@');
            reminders.append({parts.at(0).toInt(), hours(parts.at(1)), "title", "body",
                              parts.at(2) == "-" ? QString() : NotificationService::payloadOf(hours(parts.at(2)))});
        }
        const auto chosen = NotificationService::overdueToShow(reminders, hours(QString::number(endHours)), now);
        // No row uses id 0, so 0 stands for no reminder chosen.
        QCOMPARE(chosen ? chosen->id : 0, expected);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    std::unique_ptr<LinuxNotifications> m_plugin;
};

// No GUI is needed: the tests touch only files, a local server and in-process objects.
QTEST_GUILESS_MAIN(TestReminders)
#include "test_reminders.moc"
