/*
 * Plans the three subscription reminders and hands them to the platform's local-notification
 * facility. plan turns an end date into the reminder moments still ahead. Each scheduled reminder
 * carries payloadOf(endDate), and overdueToShow uses that payload to find a missed reminder that
 * still matches the current subscription. init looks up the facility lazily through the getter,
 * and the clock can be injected. On each call, scheduleSubscriptionReminders reads the pending
 * reminders, cancels all three, shows at most one overdue reminder and then schedules the future
 * ones. schedule and cancelAll wrap the Done results and only log failures.
 */
#include "core/services/notification_service.h"

#include "core/platform/local_notifications.h"
#include "core/platform/plugin_registry.h"

#include <QLoggingCategory>

#include <algorithm>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcReminders, "velmoran.reminders")

constexpr qint64 secondsPerDay = 86400;
const QTime reminderTime(10, 0, 0);
} // namespace

NotificationService::NotificationService(FacilityGetter facility, Clock clock)
    : m_facility(std::move(facility)), m_clock(std::move(clock)) {}

NotificationService::~NotificationService() = default;

// The getter runs at init, not here, so a registry or plug-in that is missing then only fails that
// init and is looked up again on the next call.
std::unique_ptr<NotificationService> NotificationService::forPlatform() {
    return std::make_unique<NotificationService>([]() -> LocalNotifications * {
        PluginRegistry *registry = PluginRegistry::current();
        return registry == nullptr ? nullptr
                                   : registry->find<LocalNotifications>(
                                         QString::fromLatin1(LocalNotifications::pluginName));
    });
}

const std::array<NotificationService::Reminder, 3> &NotificationService::reminders() {
    static const std::array<Reminder, 3> table{{
        {7, QStringLiteral("Подписка истекает через 7 дней"),
         QStringLiteral("Продлите подписку чтобы не потерять доступ к VPN.")},
        {3, QStringLiteral("Осталось 3 дня подписки"),
         QStringLiteral("Не забудьте продлить подписку Velmoran VPN.")},
        {1, QStringLiteral("Последний день подписки!"),
         QStringLiteral("Сегодня истекает ваша подписка. Продлите сейчас.")},
    }};
    return table;
}

QList<NotificationService::Planned> NotificationService::plan(const QDateTime &endDate,
                                                              const QDateTime &now) {
    QList<Planned> planned;
    for (const Reminder &reminder : reminders()) {
        // addSecs keeps the zone of endDate, so date() is the day in that zone.
        const QDate day = endDate.addSecs(-reminder.id * secondsPerDay).date();
        const QDateTime at(day, reminderTime, Qt::LocalTime);
        // Strictly after now: once its 10:00 has passed, a reminder is left to overdueToShow.
        if (at > now) {
            planned.append(Planned{reminder.id, at});
        }
    }
    return planned;
}

QString NotificationService::payloadOf(const QDateTime &endDate) {
    // UTC text with milliseconds. QDateTime equality compares instants, so the check in
    // overdueToShow matches even when endDate is in local time.
    return endDate.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<PendingNotification>
NotificationService::overdueToShow(const QList<PendingNotification> &pending,
                                   const QDateTime &endDate, const QDateTime &now) {
    // Once the subscription has ended, or the date is invalid, nothing overdue is shown.
    if (!endDate.isValid() || endDate <= now) {
        return std::nullopt;
    }
    std::optional<PendingNotification> latest;
    for (const PendingNotification &reminder : pending) {
        const QDateTime plannedFor = QDateTime::fromString(reminder.payload, Qt::ISODateWithMs);
        // Skips reminders still ahead, reminders with an unreadable payload, and reminders planned
        // for another end date, such as after a renewal.
        if (reminder.at > now || !plannedFor.isValid() || plannedFor != endDate) {
            continue;
        }
        // The latest moment wins: if both the 7-day and 3-day reminders were missed, the 3-day one
        // is shown.
        if (!latest || reminder.at > latest->at) {
            latest = reminder;
        }
    }
    return latest;
}

Done NotificationService::init() {
    // Once found, the facility is cached and never looked up again.
    if (m_notifications != nullptr) {
        return done();
    }
    // An empty getter is treated like one that returns null.
    m_notifications = m_facility ? m_facility() : nullptr;
    if (m_notifications == nullptr) {
        return Error{QStringLiteral("NO_NOTIFICATIONS"),
                     QStringLiteral("no local-notification facility is registered"), {}};
    }
    return done();
}

Done NotificationService::cancelSubscriptionReminders() {
    const Done ready = init();
    if (!ready) {
        return ready;
    }
    for (const Reminder &reminder : reminders()) {
        // The result of each cancel is not checked.
        m_notifications->cancel(reminder.id);
    }
    return done();
}

Done NotificationService::scheduleSubscriptionReminders(const QDateTime &endDate) {
    if (!endDate.isValid()) {
        return Error{QStringLiteral("BAD_END_DATE"), QStringLiteral("no valid end date"), {}};
    }
    const Done ready = init();
    if (!ready) {
        return ready;
    }
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // Missed while nothing ran: shown now only if still true, and only one.
    const auto overdue = overdueToShow(m_notifications->pending(), endDate, now);
    // Its own init call returns at once, since init just succeeded.
    const Done cancelled = cancelSubscriptionReminders();
    if (!cancelled) {
        return cancelled;
    }
    if (overdue) {
        m_notifications->show(overdue->id, overdue->title, overdue->body);
    }
    for (const Planned &planned : plan(endDate, now)) {
        const auto &table = reminders();
        // Every planned id comes from reminders(), so the search always finds an entry.
        const auto reminder = std::find_if(table.begin(), table.end(),
                                           [&](const Reminder &r) { return r.id == planned.id; });
        if (!m_notifications->schedule(planned.id, planned.at, reminder->title, reminder->body,
                                       payloadOf(endDate))) {
            return Error{QStringLiteral("SCHEDULE_FAILED"),
                         QStringLiteral("reminder %1 could not be scheduled").arg(planned.id), {}};
        }
    }
    return done();
}

void NotificationService::schedule(const QDateTime &endDate) {
    const Done scheduled = scheduleSubscriptionReminders(endDate);
    if (!scheduled) {
        // Logged at info level; the caller gets no result.
        qCInfo(lcReminders).noquote() << "reminders not scheduled:" << scheduled.error().message;
    }
}

void NotificationService::cancelAll() {
    const Done cancelled = cancelSubscriptionReminders();
    if (!cancelled) {
        qCInfo(lcReminders).noquote() << "reminders not cancelled:" << cancelled.error().message;
    }
}

} // namespace velmoran
