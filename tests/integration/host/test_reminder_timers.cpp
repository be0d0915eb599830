// Subscription reminders on a private session bus: kept by a stand-in user service manager (its
// own process) as transient timers, shown on time by `velmoran --show-reminder ID` run as a real
// process, and never shown out of date after the application was away.
#include "private_session_bus.h"
#include "core/services/notification_service.h"
#include "plugins/linux_notifications.h"
#include "plugins/systemd_timers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;

namespace {

struct Shown {
    QString summary;
    QString body;
    int urgency = -1;
};

} // namespace

// The desktop's notification service, on its own connection.
class Desktop final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Shown> shown;

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString &, uint, const QString &, const QString &summary,
                             const QString &body, const QStringList &, const QVariantMap &hints, int) {
        const QVariant urgency = hints.value(QStringLiteral("urgency"));
        shown.append({summary, body, urgency.isValid() ? int(urgency.value<uchar>()) : -1});
        return uint(shown.size());
    }
};

class TestReminderTimers final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        QVERIFY(m_bus.start());
        QDBusConnection desktop = QDBusConnection::connectToBus(m_bus.address(), "desktop");
        QVERIFY(desktop.registerObject("/org/freedesktop/Notifications", &m_desktop,
                                       QDBusConnection::ExportScriptableSlots));
        QVERIFY(desktop.registerService("org.freedesktop.Notifications"));
    }

    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus("desktop");
        m_bus.stop();
    }

    void init() {
        m_desktop.shown.clear();
        QFile::remove(scheduleFile());
    }

    void cleanup() { stopManager(); }

    // Each reminder becomes a transient timer of the user's manager, asked for in the shape the
    // manager takes: its instant, persistence, and a service that runs this program. A renewal
    // stops the old timers and asks for the new; cancelling stops them.
    void timersOfTheUserManager() {
        QVERIFY(startManager());
        LinuxNotifications plugin(scheduleFile(), VELMORAN_BIN);
        QVERIFY(plugin.usesServiceManager());
        NotificationService service([&plugin] { return &plugin; });
        const QDateTime end = QDateTime::currentDateTimeUtc().addDays(8);
        QVERIFY(service.scheduleSubscriptionReminders(end).ok());
        const QList<QJsonObject> started = managerCalls(3);
        QCOMPARE(started.size(), 3);
        const auto planned = NotificationService::plan(end, QDateTime::currentDateTime());
        QCOMPARE(planned.size(), 3);
        QStringList timers;
        for (qsizetype i = 0; i < started.size(); ++i) {
            const QJsonObject &call = started.at(i);
            const int id = planned.at(i).id;
            QCOMPARE(call.value("method").toString(), QStringLiteral("StartTransientUnit"));
            QCOMPARE(call.value("signature").toString(), QStringLiteral("ssa(sv)a(sa(sv))"));
            const QString name = call.value("name").toString();
            const QRegularExpression unit(QStringLiteral("\\Avelmoran-reminder-%1-[0-9a-f]{8}\\.timer\\z").arg(id));
            QVERIFY2(unit.match(name).hasMatch(), qPrintable(name));
            timers.append(name);
            const QJsonObject timer = call.value("properties").toObject();
            QCOMPARE(timer.value("OnCalendar").toObject(),
                     (QJsonObject{{"signature", "s"}, {"value", SystemdTimers::calendarOf(planned.at(i).at)}}));
            QCOMPARE(timer.value("Persistent").toObject(), (QJsonObject{{"signature", "b"}, {"value", true}}));
            const QJsonArray aux = call.value("aux").toArray();
            QCOMPARE(aux.size(), 1);
            QCOMPARE(aux.at(0)["name"].toString(), name.chopped(int(sizeof("timer") - 1)) + "service");
            const QJsonObject exec = aux.at(0)["properties"]["ExecStart"].toObject();
            QCOMPARE(exec.value("signature").toString(), QStringLiteral("a(sasb)"));
            const QJsonArray command{QJsonArray{VELMORAN_BIN,
                                                QJsonArray{VELMORAN_BIN, "--show-reminder", QString::number(id)},
                                                false}};
            QCOMPARE(exec.value("value").toArray(), command);
        }

        // Renewed two days before the end: the old timers stop, only the 1-day one is asked again.
        QVERIFY(service.scheduleSubscriptionReminders(QDateTime::currentDateTimeUtc().addDays(2)).ok());
        const QList<QJsonObject> renewed = managerCalls(4);
        QCOMPARE(renewed.size(), 4);
        QStringList stopped;
        for (qsizetype i = 0; i < 3; ++i) {
            QCOMPARE(renewed.at(i).value("method").toString(), QStringLiteral("StopUnit"));
            stopped.append(renewed.at(i).value("name").toString());
        }
        QCOMPARE(stopped, timers);
        QCOMPARE(renewed.at(3).value("method").toString(), QStringLiteral("StartTransientUnit"));
        const QString last = renewed.at(3).value("name").toString();
        QVERIFY(last.startsWith("velmoran-reminder-1-"));
        QVERIFY(!timers.contains(last)); // a new name: never refused as still loaded

        QVERIFY(service.cancelSubscriptionReminders().ok());
        const QList<QJsonObject> cancelled = managerCalls(1);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled.at(0).value("method").toString(), QStringLiteral("StopUnit"));
        QCOMPARE(cancelled.at(0).value("name").toString(), last);
        QVERIFY(plugin.scheduledIds().isEmpty());
        QVERIFY(m_desktop.shown.isEmpty());
    }

    // What the manager runs at the reminder's moment: the real program, no window, no display.
    // It shows the reminder once, at normal urgency, and leaves.
    void timerCommandShowsTheReminder() {
        QVERIFY(startManager());
        LinuxNotifications plugin(scheduleFile(), VELMORAN_BIN);
        const QString end = NotificationService::payloadOf(QDateTime::currentDateTimeUtc().addDays(3));
        QVERIFY(plugin.schedule(3, QDateTime::currentDateTime().addMSecs(1500), "Осталось 3 дня подписки",
                                "Не забудьте продлить подписку Velmoran VPN.", end));
        const QList<QJsonObject> started = managerCalls(1);
        QCOMPARE(started.size(), 1);
        const QJsonArray command = started.at(0)["aux"][0]["properties"]["ExecStart"]["value"][0].toArray();
        const QString program = command.at(0).toString();
        QStringList arguments;
        const QJsonArray argv = command.at(1).toArray();
        for (qsizetype i = 1; i < argv.size(); ++i) {
            arguments.append(argv.at(i).toString());
        }
        QTest::qWait(1600); // the timer's moment
        QCOMPARE(runCommand(program, arguments), 0);
        QTRY_COMPARE(m_desktop.shown.size(), 1);
        QCOMPARE(m_desktop.shown.at(0).summary, QStringLiteral("Осталось 3 дня подписки"));
        QCOMPARE(m_desktop.shown.at(0).urgency, 1);
        QVERIFY(plugin.scheduledIds().isEmpty());
        // A second firing (the manager catching up) finds nothing left to show.
        QCOMPARE(runCommand(program, arguments), 0);
        QTest::qWait(300);
        QCOMPARE(m_desktop.shown.size(), 1);
    }

    // The command's id comes from outside: only a plain number names a reminder, and a reminder
    // that is gone, not yet due or about a subscription already over shows nothing.
    void timerCommandShowsNothingElse_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("dueInSecs");
        QTest::addColumn<int>("endInSecs");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("cancelled") << "1" << -60 << 86400 << 0;
        QTest::newRow("not yet due") << "7" << 3600 << 86400 << 0;
        QTest::newRow("subscription over") << "7" << -60 << -10 << 0;
        QTest::newRow("shell text") << "7;touch x" << -60 << 86400 << 2;
        QTest::newRow("path") << "../7" << -60 << 86400 << 2;
        QTest::newRow("negative") << "-7" << -60 << 86400 << 2;
        QTest::newRow("empty") << "" << -60 << 86400 << 2;
    }

    void timerCommandShowsNothingElse() {
        QFETCH(QString, id);
        QFETCH(int, dueInSecs);
        QFETCH(int, endInSecs);
        QFETCH(int, exitCode);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        writeSchedule({QJsonObject{{"id", 7},
                                   {"at", now.addSecs(dueInSecs).toString(Qt::ISODateWithMs)},
                                   {"title", "Подписка истекает через 7 дней"},
                                   {"body", "Продлите подписку чтобы не потерять доступ к VPN."},
                                   {"payload", NotificationService::payloadOf(now.addSecs(endInSecs))}}});
        QCOMPARE(runCommand(VELMORAN_BIN, {"--show-reminder", id}), exitCode);
        QTest::qWait(300);
        QVERIFY(m_desktop.shown.isEmpty());
    }

    // The application was away while reminders came due (no manager here: in-process timers).
    // At start none is shown by itself; once the session knows the subscription, at most one,
    // the latest, and only if it still speaks of that subscription.
    void overdueAtStart_data() {
        QTest::addColumn<int>("endChangeDays"); // the subscription as the session finds it
        QTest::addColumn<QString>("expected");
        QTest::newRow("unchanged: the latest") << 0 << "Осталось 3 дня подписки";
        QTest::newRow("renewed: none") << 30 << "";
    }

    void overdueAtStart() {
        QFETCH(int, endChangeDays);
        QFETCH(QString, expected);
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime end = now.addDays(2).toUTC();
        const auto reminder = [&](int id, const QString &title, int hoursAgo) {
            return QJsonObject{{"id", id},
                               {"at", now.addSecs(-hoursAgo * 3600).toUTC().toString(Qt::ISODateWithMs)},
                               {"title", title},
                               {"body", "…"},
                               {"payload", NotificationService::payloadOf(end)}};
        };
        writeSchedule({reminder(7, "Подписка истекает через 7 дней", 5 * 24),
                       reminder(3, "Осталось 3 дня подписки", 1 * 24),
                       QJsonObject{{"id", 1},
                                   {"at", now.addDays(1).toUTC().toString(Qt::ISODateWithMs)},
                                   {"title", "Последний день подписки!"}, {"body", "…"},
                                   {"payload", NotificationService::payloadOf(end)}}});
        LinuxNotifications plugin(scheduleFile());
        QVERIFY(!plugin.usesServiceManager());
        QTest::qWait(500);
        QVERIFY2(m_desktop.shown.isEmpty(), qPrintable(m_desktop.shown.value(0).summary));

        NotificationService service([&plugin] { return &plugin; });
        QVERIFY(service.scheduleSubscriptionReminders(end.addDays(endChangeDays)).ok());
        QTest::qWait(500);
        QStringList shown;
        for (const Shown &one : m_desktop.shown) {
            shown.append(one.summary);
        }
        QCOMPARE(shown, expected.isEmpty() ? QStringList() : QStringList{expected});
        for (const PendingNotification &left : plugin.pending()) {
            QVERIFY(left.at > QDateTime::currentDateTime()); // the overdue ones are gone either way
        }
    }

private:
    [[nodiscard]] QString scheduleFile() const {
        return m_home.filePath("data/velmoran/notifications.json"); // where the command looks
    }

    void writeSchedule(const QJsonArray &entries) {
        QDir().mkpath(QFileInfo(scheduleFile()).absolutePath());
        QFile file(scheduleFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(entries).toJson());
    }

    bool startManager() {
        m_manager = std::make_unique<QProcess>();
        m_manager->start(STAND_IN_SYSTEMD, {});
        if (!m_manager->waitForStarted() || !m_manager->waitForReadyRead(5000)) {
            return false;
        }
        return m_manager->readLine().trimmed() == "ready";
    }

    void stopManager() {
        if (m_manager) {
            m_manager->kill();
            m_manager->waitForFinished();
            m_manager.reset();
            QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.systemd1"));
        }
    }

    // The next `count` calls the manager received, waiting for them a while.
    QList<QJsonObject> managerCalls(int count) {
        QList<QJsonObject> calls;
        QElapsedTimer clock;
        clock.start();
        while (calls.size() < count && clock.elapsed() < 5000) {
            if (!m_manager->canReadLine()) {
                QCoreApplication::processEvents();
                m_manager->waitForReadyRead(50);
                continue;
            }
            calls.append(QJsonDocument::fromJson(m_manager->readLine()).object());
        }
        return calls;
    }

    // Runs the program as the manager would, on this bus, with no display at all, while this
    // process keeps answering as the desktop.
    int runCommand(const QString &program, const QStringList &arguments) {
        QProcess command;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb"); // a window would fail, loudly
        command.setProcessEnvironment(environment);
        command.start(program, arguments);
        if (!command.waitForStarted()) {
            return -1;
        }
        QElapsedTimer clock;
        clock.start();
        while (command.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            command.waitForFinished(20);
        }
        const QByteArray errors = command.readAllStandardError();
        if (!errors.isEmpty()) {
            qInfo().noquote() << "command said:" << errors.trimmed();
        }
        return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    }

    QTemporaryDir m_home;
    velmoran::testing::PrivateSessionBus m_bus;
    Desktop m_desktop;
    std::unique_ptr<QProcess> m_manager;
};

QTEST_GUILESS_MAIN(TestReminderTimers)
#include "test_reminder_timers.moc"
