/*
 * Polls name resolution while the locations list is in error. The timer drives tick, which stops
 * the watch once failed is cleared and otherwise starts a lookup unless one is still pending. A
 * successful lookup emits online. The only state shared between ticks and the coroutine is
 * m_lookingUp.
 */
#include "network_watcher.h"

#include "core/services/network_check.h"
#include "core/utils/deployment.h"

#include <QPointer>

namespace velmoran {
namespace {
// Upper bound for each resolution. It is below the 3000 ms default interval, so a lookup normally
// ends before the next tick.
constexpr std::chrono::milliseconds lookupLimit{2000};
constexpr int defaultInterval = 3000;
} // namespace

NetworkWatcher::NetworkWatcher(QObject *parent) : QObject(parent) {
    m_timer.setInterval(defaultInterval);
    connect(&m_timer, &QTimer::timeout, this, &NetworkWatcher::tick);
}

void NetworkWatcher::setFailed(bool failed) {
    if (m_failed != failed) {
        m_failed = failed;
        Q_EMIT failedChanged();
    }
}

void NetworkWatcher::setInterval(int milliseconds) {
    if (m_timer.interval() != milliseconds) {
        m_timer.setInterval(milliseconds);
        Q_EMIT intervalChanged();
    }
}

void NetworkWatcher::start() {
    m_timer.start();
    Q_EMIT runningChanged();
}

void NetworkWatcher::stop() {
    if (m_timer.isActive()) {
        m_timer.stop();
        Q_EMIT runningChanged();
    }
}

void NetworkWatcher::tick() {
    if (!m_failed) {
        stop();
        return;
    }
    // A lookup slower than the interval is not doubled by the next tick.
    if (!m_lookingUp) {
        auto lookingUp = lookUp();
        Q_UNUSED(lookingUp);
    }
}

QCoro::Task<> NetworkWatcher::lookUp() {
    m_lookingUp = true;
    // A destroyed watcher must not touch its members or emit, so the coroutine checks this guard
    // after the await.
    QPointer<NetworkWatcher> self(this);
    auto resolving = NetworkCheck::resolves(Deployment::current().reachabilityHost, lookupLimit);
    const bool resolved = co_await resolving;
    if (self.isNull()) {
        co_return; // the screen went away meanwhile
    }
    m_lookingUp = false;
    if (resolved) {
        Q_EMIT online();
    }
}

} // namespace velmoran
