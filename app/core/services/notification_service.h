#pragma once

#include "core/platform/local_notifications.h"
#include "core/services/subscription_reminders.h"
#include "core/utils/done.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace velmoran {

// The three local reminders before the subscription ends (seven, three and one day ahead, each
// at 10:00 local time), scheduled and cancelled through the platform's notification facility.
class NotificationService final : public SubscriptionReminders {
public:
    using Clock = std::function<QDateTime()>;
    using FacilityGetter = std::function<LocalNotifications *()>;

    struct Reminder {
        int id; // equals its number of days
        QString title;
        QString body;
    };
    struct Planned {
        int id;
        QDateTime at;
    };

    explicit NotificationService(FacilityGetter facility, Clock clock = {});
    ~NotificationService() override;

    // The facility the host registered as its local-notification plug-in.
    [[nodiscard]] static std::unique_ptr<NotificationService> forPlatform();

    // In the order they are scheduled: 7, 3, 1.
    [[nodiscard]] static const std::array<Reminder, 3> &reminders();
    // The moments of the reminders still ahead of `now` for a subscription ending at `endDate`:
    // the calendar day of endDate minus N whole days, in endDate's own zone (UTC for a date
    // given with a zone, local otherwise), at 10:00 local time.
    [[nodiscard]] static QList<Planned> plan(const QDateTime &endDate, const QDateTime &now);

    // Of the reminders whose moment passed unseen, the one to show now: it must speak of the
    // subscription as it is now (same end date, end not yet reached); the latest such, or none.
    [[nodiscard]] static std::optional<PendingNotification>
    overdueToShow(const QList<PendingNotification> &pending, const QDateTime &endDate,
                  const QDateTime &now);
    // What each reminder keeps of the subscription it was planned for: its end date.
    [[nodiscard]] static QString payloadOf(const QDateTime &endDate);

    // Finds the notification facility once; later calls do nothing.
    [[nodiscard]] Done init();
    [[nodiscard]] bool initialised() const noexcept { return m_notifications != nullptr; }
    // Shows the one overdue reminder that still holds (see overdueToShow), cancels all three,
    // then schedules those still ahead. The first failure ends it; reminders scheduled before it
    // stay.
    [[nodiscard]] Done scheduleSubscriptionReminders(const QDateTime &endDate);
    // Cancels 7, 3 and 1; cancelling one that is not scheduled is no error.
    [[nodiscard]] Done cancelSubscriptionReminders();

    // The session's hand-over: failures are logged and otherwise ignored.
    void schedule(const QDateTime &endDate) override;
    void cancelAll() override;

private:
    FacilityGetter m_facility;
    Clock m_clock;
    LocalNotifications *m_notifications = nullptr;
};

} // namespace velmoran
