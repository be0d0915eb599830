/*
 * Builds one app installation for the device tests: in-memory stores, an ApiClient that reads the
 * token and device id from storage for requests, an AuthNotifier wired to a method channel whose
 * messenger is linked to a host end, and a DevicesProvider. context() hands these to the device
 * screens, together with shrunk timings, a VPN disconnect that only counts calls, and an optional
 * fixed clock.
 */
#pragma once

// One installation of App talking to `baseUrl`: its own stores, backend client, session, device
// list and the context the device screens use. Timers are shrunk and the clock can be set.

#include "await_task.h"

#include "core/api/api_client.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/auth_notifier.h"
#include "core/services/subscription_reminders.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/storage_service.h"
#include "features/devices/devices_context.h"
#include "features/devices/devices_provider.h"

#include <QDateTime>
#include <QTcpServer>

#include <optional>

namespace velmoran::testing {

// Waits for the task and returns its value.
template <typename T>
T await(QCoro::Task<T> task) {
    return awaitTask(std::move(task));
}

// Overload for tasks without a value.
inline void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

struct Installation {
    // Members are built in declaration order, which this list relies on: storage takes
    // preferences, channel takes appEnd, and auth takes reminders and channel.
    explicit Installation(const QString &baseUrl)
        : storage(std::make_unique<MemorySecureStore>(), preferences),
          api(baseUrl + "/api",
              ApiCredentials{[this] { return storage.getToken(); },
                             [this] { return storage.getDeviceId(); },
                             [] { return QStringLiteral("Test Device"); }},
              ApiTimings{.connectTimeout = std::chrono::milliseconds(1000)}),
          channel("com.velmoran/vpn", &appEnd), auth(api, storage, preferences, channel, reminders, timings()),
          devices(api) {
        // Linking the ends lets channel calls reach hostEnd.
        BinaryMessenger::link(appEnd, hostEnd);
    }

    // Only these timers are shortened; every other timing keeps its default.
    static Timings timings() {
        Timings shrunk;
        shrunk.logoutDeleteLimit = std::chrono::milliseconds(400);
        shrunk.tokenCheckLimit = std::chrono::milliseconds(500);
        shrunk.devicesRefresh = std::chrono::milliseconds(150);
        shrunk.shareTick = std::chrono::milliseconds(20);
        return shrunk;
    }

    [[nodiscard]] DevicesContext context() {
        DevicesContext context;
        context.api = &api;
        context.storage = &storage;
        context.auth = &auth;
        context.devices = &devices;
        context.timings = timings();
        // Counts calls in disconnects instead of touching a tunnel.
        context.disconnectVpn = [this]() -> QCoro::Task<> {
            ++disconnects;
            co_return;
        };
        // Without a clock set, the context keeps its own default clock.
        if (clock) {
            context.clock = [this] { return *clock; };
        }
        return context;
    }

    [[nodiscard]] QString deviceId() { return await(storage.getDeviceId()).value(); }
    [[nodiscard]] std::optional<QString> token() { return await(storage.getToken()).value(); }
    [[nodiscard]] std::optional<QString> profileCache() {
        return await(storage.getProfileCache()).value();
    }

    MemoryPreferencesStore preferences;
    StorageService storage;
    ApiClient api;
    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    MethodChannel channel;
    NoReminders reminders;
    AuthNotifier auth;
    DevicesProvider devices;
    std::optional<QDateTime> clock;
    int disconnects = 0;
};

// A loopback port with nothing behind it: the connection is refused at once.
inline QString closedPortUrl() {
    // Listening without a port lets the system pick a free one, which is released again at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace velmoran::testing
