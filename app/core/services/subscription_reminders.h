#pragma once

#include <QDateTime>

namespace velmoran {

// Local reminders before the subscription ends. The session hands the end date over after a
// sign-in and cancels everything at sign-out.
class SubscriptionReminders {
public:
    virtual ~SubscriptionReminders() = default;
    virtual void schedule(const QDateTime &endDate) = 0;
    virtual void cancelAll() = 0;
};

// Used until a notification service is installed: reminders are simply not shown.
class NoReminders final : public SubscriptionReminders {
public:
    void schedule(const QDateTime &) override {}
    void cancelAll() override {}
};

} // namespace velmoran
