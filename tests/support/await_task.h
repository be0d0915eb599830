#pragma once

#include <QEventLoop>

#include <qcorotask.h>

#include <optional>
#include <utility>

namespace velmoran::testing {
namespace detail {

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T> *out, QEventLoop *loop) {
    T value = co_await task;
    out->emplace(std::move(value));
    loop->quit();
}

} // namespace detail

// Runs the event loop until the task is done and gives its value. Unlike QCoro::waitFor it
// needs no default-constructible value type.
template <typename T>
T awaitTask(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto collecting = detail::collect(std::move(task), &out, &loop);
    if (!out) {
        loop.exec();
    }
    return std::move(*out);
}

} // namespace velmoran::testing
