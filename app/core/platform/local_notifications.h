#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmoran {

// A notification waiting for its moment, or past it and not yet shown.
struct PendingNotification {
    int id = 0;
    QDateTime at;
    QString title;
    QString body;
    QString payload; // the scheduler's own note, kept with it
};

// Notifications shown by the desktop, now or at a set moment. Scheduling an identifier that is
// already scheduled replaces it. A moment that passes while nothing runs to show it is not shown
// by itself: the caller finds it in pending() and decides.
class LocalNotifications {
public:
    static constexpr const char *pluginName = "local_notifications";

    virtual ~LocalNotifications() = default;
    // False when no notification service answered.
    virtual bool show(int id, const QString &title, const QString &body) = 0;
    // False when `at` is not in the future or the schedule could not be kept.
    virtual bool schedule(int id, const QDateTime &at, const QString &title, const QString &body,
                          const QString &payload = {}) = 0;
    // Cancelling an identifier that is not scheduled is not an error.
    virtual void cancel(int id) = 0;
    [[nodiscard]] virtual QList<int> scheduledIds() const = 0;
    // Everything scheduled and not yet shown, overdue ones included.
    [[nodiscard]] virtual QList<PendingNotification> pending() const = 0;
};

} // namespace velmoran
