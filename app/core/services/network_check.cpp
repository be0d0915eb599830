#include "core/services/network_check.h"

#include "core/utils/callback_awaiter.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QTimer>

#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <thread>

namespace velmoran {
namespace {

bool firstAddressIsReal(const QByteArray &host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *answer = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return false;
    }
    const QHostAddress first(answer->ai_addr);
    freeaddrinfo(answer);
    return !first.isNull();
}

} // namespace

QCoro::Task<bool> NetworkCheck::resolves(QString host, std::chrono::milliseconds limit) {
    const QByteArray name = host.toUtf8();
    if (name.isEmpty()) {
        co_return false;
    }
    CallbackAwaiter<bool> lookup([name, limit](CallbackAwaiter<bool>::Complete complete) {
        // The timer lives on this thread; the first of the two answers wins.
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [complete] { complete(false); });
        timer->start(limit);
        // The worker hands its only reference to the timer back with the answer, so the timer
        // is always released on this thread.
        std::thread([name, complete, timer = std::move(timer)]() mutable {
            const bool resolved = firstAddressIsReal(name);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [complete, resolved, timer = std::move(timer)] {
                    timer->stop();
                    complete(resolved);
                },
                Qt::QueuedConnection);
        }).detach();
    });
    const bool resolved = co_await lookup;
    co_return resolved;
}

} // namespace velmoran
