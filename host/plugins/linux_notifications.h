#pragma once

#include "core/platform/local_notifications.h"
#include "plugins/reminder_schedule.h"

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace velmoran {

class SystemdTimers;

// Notifications through org.freedesktop.Notifications on the session bus. Scheduled ones are
// kept in a small file; where the user's service manager answers, each gets a transient timer
// that runs `velmoran --show-reminder ID` at its moment, so it is shown on time whether or not
// the application runs. Elsewhere in-process timers keep them while the application runs and
// re-arm them at the next start. A moment that passed unseen is never shown by itself: it stays
// pending for the caller to judge.
class LinuxNotifications final : public QObject, public LocalNotifications {
    Q_OBJECT

public:
    // Desktop urgency "normal": critical ones never expire and pass do-not-disturb.
    static constexpr uchar urgency = 1;

    // `executable` is what the timers run; by default this very program.
    explicit LinuxNotifications(QString scheduleFile = ReminderSchedule::defaultPath(),
                                QString executable = {}, QObject *parent = nullptr);
    ~LinuxNotifications() override;

    [[nodiscard]] static QString defaultScheduleFile() { return ReminderSchedule::defaultPath(); }
    // The Notify call for a notification, for this process and for `--show-reminder`.
    [[nodiscard]] static QDBusMessage notifyMessage(const QString &title, const QString &body);

    bool show(int id, const QString &title, const QString &body) override;
    bool schedule(int id, const QDateTime &at, const QString &title, const QString &body,
                  const QString &payload = {}) override;
    void cancel(int id) override;
    [[nodiscard]] QList<int> scheduledIds() const override;
    [[nodiscard]] QList<PendingNotification> pending() const override;

    // Whether the user's service manager keeps the reminders.
    [[nodiscard]] bool usesServiceManager() const noexcept { return m_timers != nullptr; }

private:
    void restore();
    void keep(const ReminderSchedule::Entry &entry);
    void armInProcess(int id, const QDateTime &at);
    void disarm(int id);
    void fire(int id);

    ReminderSchedule m_schedule;
    std::unique_ptr<SystemdTimers> m_timers;
    QHash<int, QPointer<QTimer>> m_inProcess;
};

} // namespace velmoran
