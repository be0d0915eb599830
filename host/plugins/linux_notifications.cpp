/*
 * Shows desktop notifications over the session bus and schedules reminders. Each scheduled
 * reminder is first written to the schedule file, with a token when systemd timers are available,
 * and then handed to such a timer. It falls back to a single-shot in-process QTimer when there is
 * no service manager, the entry has no token, or the start fails. In-process timers are kept by id
 * in m_inProcess and call fire(). fire() re-reads the file, re-arms if the timer ran early, and
 * otherwise removes the entry and shows it. cancel() clears the in-process timer, the file entry
 * and the service-manager timer.
 */
#include "plugins/linux_notifications.h"

#include "plugins/systemd_timers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcNotifications, "velmoran.notifications")
constexpr int notifyTimeoutMs = 3000;
const QString service = QStringLiteral("org.freedesktop.Notifications");
} // namespace

LinuxNotifications::LinuxNotifications(QString scheduleFile, QString executable, QObject *parent)
    : QObject(parent), m_schedule(std::move(scheduleFile)) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Decided once, at construction: without an answer here m_timers stays null and every reminder
    // is kept in-process.
    if (SystemdTimers::available(bus)) {
        m_timers = std::make_unique<SystemdTimers>(
            executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable, bus);
    }
    // Re-arms future entries already in the file, which may have been written by an earlier run.
    restore();
}

LinuxNotifications::~LinuxNotifications() = default;

QDBusMessage LinuxNotifications::notifyMessage(const QString &title, const QString &body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/Notifications"), service, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(urgency)},
                            {QStringLiteral("desktop-entry"), QStringLiteral("velmoran")}};
    // The arguments follow Notify's order: application name, replaces-id 0 for a new notification,
    // icon, summary, body, no actions, hints, and expire timeout -1 for the server's default.
    call << QStringLiteral("Velmoran") << uint(0) << QStringLiteral("velmoran") << title << body
         << QStringList() << hints << int(-1);
    return call;
}

bool LinuxNotifications::show(int id, const QString &title, const QString &body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcNotifications) << "notification" << id << "not shown: no session bus";
        return false;
    }
    // Never wait on the desktop from the UI thread: failures are only logged.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notifyMessage(title, body), notifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [id](QDBusPendingCallWatcher *done) {
        if (done->isError()) {
            qCWarning(lcNotifications) << "notification" << id << "not shown:" << done->error().message();
        }
        done->deleteLater();
    });
    // True only means the call was sent; a refusal from the server is logged later, not returned.
    return true;
}

bool LinuxNotifications::schedule(int id, const QDateTime &at, const QString &title,
                                  const QString &body, const QString &payload) {
    // Rejects negative ids, invalid times and any moment not after now; a moment equal to now
    // fails too.
    if (id < 0 || !at.isValid() || at <= QDateTime::currentDateTime()) {
        return false;
    }
    // Drops this id's in-process timer and file entry before the new entry is appended.
    cancel(id);
    const ReminderSchedule::Entry entry{PendingNotification{id, at, title, body, payload},
                                        m_timers ? ReminderSchedule::newToken() : QString()};
    QList<ReminderSchedule::Entry> entries = m_schedule.load();
    entries.append(entry);
    // If the file cannot be written, nothing is armed, so no timer runs for a reminder the file
    // does not list.
    if (!m_schedule.save(entries)) {
        return false;
    }
    keep(entry);
    return true;
}

void LinuxNotifications::cancel(int id) {
    disarm(id);
    // The service-manager timer is stopped only when the file still had the entry, using that
    // entry's token.
    if (const auto taken = m_schedule.take(id); taken && m_timers) {
        m_timers->stop(id, taken->token);
    }
}

QList<int> LinuxNotifications::scheduledIds() const {
    QList<int> ids;
    for (const ReminderSchedule::Entry &entry : m_schedule.load()) {
        ids.append(entry.notification.id);
    }
    // Ids come back in ascending order, whatever the order in the file.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<PendingNotification> LinuxNotifications::pending() const {
    QList<PendingNotification> all;
    for (const ReminderSchedule::Entry &entry : m_schedule.load()) {
        all.append(entry.notification);
    }
    return all;
}

// Future reminders get their timers again (a new login has lost the transient ones); those
// whose moment passed wait for the caller's judgement.
void LinuxNotifications::restore() {
    const QDateTime now = QDateTime::currentDateTime();
    for (const ReminderSchedule::Entry &entry : m_schedule.load()) {
        // Past moments are neither shown nor armed; they stay in the file and remain in pending().
        if (entry.notification.at > now) {
            keep(entry);
        }
    }
}

// Hands the reminder to the service manager, or keeps it here when there is none or it refuses.
void LinuxNotifications::keep(const ReminderSchedule::Entry &entry) {
    const int id = entry.notification.id;
    const QDateTime at = entry.notification.at;
    if (!m_timers || entry.token.isEmpty()) {
        armInProcess(id, at);
        return;
    }
    // The guard lets the callback see that this object was destroyed before the service manager
    // answered.
    QPointer<LinuxNotifications> self(this);
    const QString token = entry.token;
    m_timers->start(entry.notification, token, [self, id, at, token](bool started) {
        if (started || self.isNull()) {
            return;
        }
        const auto current = self->m_schedule.find(id);
        // Arms in-process only if the entry still has this token. A reminder cancelled or
        // rescheduled meanwhile has no entry or a new token, so the late failure is ignored.
        if (current && current->token == token) {
            self->armInProcess(id, at);
        }
    });
}

void LinuxNotifications::armInProcess(int id, const QDateTime &at) {
    disarm(id);
    // Parented to this object, so timers still pending are destroyed with it.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::VeryCoarseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] { fire(id); });
    // Far moments re-arm in steps: a timer holds at most an int of milliseconds.
    const qint64 left = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(at));
    timer->start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    // disarm() ran first, so each id has at most one live in-process timer.
    m_inProcess.insert(id, timer);
}

// Later, not now: this may run inside the timer's own signal.
void LinuxNotifications::disarm(int id) {
    // take() removes the hash entry even when the pointer is already null because the timer was
    // destroyed.
    if (QPointer<QTimer> timer = m_inProcess.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

void LinuxNotifications::fire(int id) {
    const auto entry = m_schedule.find(id);
    // An id no longer in the file ends here without anything being shown.
    if (!entry) {
        disarm(id);
        return;
    }
    // An early timeout, such as the first step of a split far-off moment, arms again for the time
    // left.
    if (QDateTime::currentDateTime() < entry->notification.at) {
        armInProcess(id, entry->notification.at);
        return;
    }
    disarm(id);
    // The entry is removed from the file before showing, so a failed show is not retried.
    m_schedule.take(id);
    show(id, entry->notification.title, entry->notification.body);
}

} // namespace velmoran
