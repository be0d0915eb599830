#pragma once

#include "core/utils/callback_awaiter.h"

#include <QTimer>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmoran {
namespace detail {

// The timer may be the one whose signal is resuming us: let the event loop delete it.
struct LaterDeleter final {
    void operator()(QTimer *timer) const {
        timer->stop();
        timer->deleteLater();
    }
};

template <typename T>
struct TimeLimitRace final {
    std::optional<T> early;                         // the task finished before anyone waited
    std::function<void(std::optional<T>)> complete; // set once the waiter is suspended
    std::unique_ptr<QTimer, LaterDeleter> timer;
};

template <typename T>
QCoro::Task<> forwardResult(QCoro::Task<T> task, std::shared_ptr<TimeLimitRace<T>> race) {
    T value = co_await task;
    if (race->complete) {
        race->complete(std::optional<T>(std::move(value)));
    } else {
        race->early.emplace(std::move(value));
    }
}

} // namespace detail

// Waits for `task` at most `limit`. On expiry gives no value; the task itself keeps running and
// its late result is dropped, so a hanging store or peer can never hold the caller.
template <typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto race = std::make_shared<detail::TimeLimitRace<T>>();
    auto forwarding = detail::forwardResult(std::move(task), race);
    if (race->early) {
        std::optional<T> value = std::move(race->early);
        co_return value;
    }
    CallbackAwaiter<std::optional<T>> waiting([race, limit](auto complete) {
        race->complete = complete;
        race->timer.reset(new QTimer);
        race->timer->setSingleShot(true);
        QObject::connect(race->timer.get(), &QTimer::timeout, [complete] { complete(std::nullopt); });
        race->timer->start(limit);
    });
    std::optional<T> value = co_await waiting;
    // Drop the timer and the completion now: nothing may resume this frame again.
    race->timer.reset();
    race->complete = nullptr;
    co_return value;
}

} // namespace velmoran
