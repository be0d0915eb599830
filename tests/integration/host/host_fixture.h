#pragma once

#include "app_container.h"
#include "app_delegate.h"
#include "core/services/vpn_notifier.h"
#include "main_window.h"
#include "view_controller.h"

#include <QList>
#include <QStringList>
#include <QtTest>

#include <qcorotask.h>

#include <chrono>

namespace velmoran::testing {

// One launched host: window, delegate, the channel ready, and every event App receives.
struct LaunchedHost {
    MainWindow window;
    AppDelegate delegate;
    QList<MethodCall> events;

    explicit LaunchedHost(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(500)) {
        delegate.setStatusPollInterval(pollInterval);
        delegate.didFinishLaunching(&window);
    }

    [[nodiscard]] bool waitUntilReady() {
        if (!QTest::qWaitFor([this] { return delegate.hasChannel(); }, 5000)) {
            return false;
        }
        // App's connection controller takes the channel's handler when it is made; made first,
        // it cannot take the events from under the test later (as it would on adopting a tunnel).
        static_cast<void>(window.viewController()->container().vpn());
        channel().setMethodCallHandler(
            [this](const MethodCall &event, const MethodReply &) { events.append(event); });
        return true;
    }

    [[nodiscard]] MethodChannel &channel() { return window.viewController()->container().vpnChannel(); }

    [[nodiscard]] MethodResult call(const QString &method, const QVariant &arguments = {}) {
        return QCoro::waitFor(channel().invokeMethod(method, arguments));
    }

    [[nodiscard]] QStringList eventNames() const {
        QStringList names;
        for (const MethodCall &event : events) {
            names.append(event.method);
        }
        return names;
    }
};

} // namespace velmoran::testing
