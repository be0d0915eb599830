#pragma once

#include "core/utils/callback_awaiter.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velmoran {
namespace detail {

template <typename T>
QCoro::Task<> forwardWhileAlive(QCoro::Task<T> task, QPointer<QObject> owner,
                                std::function<void(T)> complete) {
    T value = co_await task;
    if (!owner.isNull()) {
        complete(std::move(value));
    }
}

inline QCoro::Task<> forwardWhileAlive(QCoro::Task<> task, QPointer<QObject> owner,
                                       std::function<void(bool)> complete) {
    co_await task;
    if (!owner.isNull()) {
        complete(true);
    }
}

} // namespace detail

// Awaits `task` for a coroutine of `owner`: the coroutine is resumed only while `owner` lives.
// Work that outlives its controller (a reply aborted while the process winds down) then never
// touches the destroyed object; the suspended frame is simply never resumed.
template <typename T>
[[nodiscard]] CallbackAwaiter<T> whileAlive(QObject *owner, QCoro::Task<T> task) {
    auto shared = std::make_shared<QCoro::Task<T>>(std::move(task));
    QPointer<QObject> guard(owner);
    return CallbackAwaiter<T>([shared, guard](typename CallbackAwaiter<T>::Complete complete) {
        auto forwarding = detail::forwardWhileAlive(std::move(*shared), guard, std::move(complete));
        Q_UNUSED(forwarding); // runs on by itself
    });
}

[[nodiscard]] inline CallbackAwaiter<bool> whileAlive(QObject *owner, QCoro::Task<> task) {
    auto shared = std::make_shared<QCoro::Task<>>(std::move(task));
    QPointer<QObject> guard(owner);
    return CallbackAwaiter<bool>([shared, guard](CallbackAwaiter<bool>::Complete complete) {
        auto forwarding = detail::forwardWhileAlive(std::move(*shared), guard, std::move(complete));
        Q_UNUSED(forwarding);
    });
}

// Waits `delay` on `owner`'s behalf; never resumes once `owner` is gone.
[[nodiscard]] inline CallbackAwaiter<bool> pauseFor(QObject *owner, std::chrono::milliseconds delay) {
    return CallbackAwaiter<bool>([owner, delay](CallbackAwaiter<bool>::Complete complete) {
        QTimer::singleShot(delay, owner, [complete] { complete(true); });
    });
}

} // namespace velmoran
