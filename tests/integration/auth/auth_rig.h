/*
 * Builds one complete, isolated app installation for auth tests: in-memory preferences and secure
 * store, storage service, API client, a linked pair of message endpoints with a channel, and the
 * auth notifier. Members are built in declaration order, so each one only gets members declared
 * above it. The client reads token and device id from this rig's storage on every call, and
 * `context()` hands controllers pointers into the rig, which must therefore outlive them.
 */
#pragma once

#include "features/auth/auth_context.h"

#include "await_task.h"

#include "core/api/api_client.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/auth_notifier.h"
#include "core/services/subscription_reminders.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/storage_service.h"

#include <QString>

#include <chrono>

namespace velmoran::testing {

// One installation of the app with its own stores and session, talking to `baseUrl`, with
// every screen timer shrunk so a test runs in well under a second per countdown.
struct AuthRig final {
    // `deviceName` is captured by value, so the header name stays fixed for the rig's lifetime;
    // the lambdas capture `this` to reach `storage`.
    explicit AuthRig(const QString &baseUrl, QString deviceName = QStringLiteral("Test Device"))
        : storage(std::make_unique<MemorySecureStore>(), preferences),
          api(baseUrl + "/api",
              ApiCredentials{[this] { return storage.getToken(); },
                             [this] { return storage.getDeviceId(); },
                             [deviceName] { return deviceName; }},
              ApiTimings{.connectTimeout = std::chrono::milliseconds(2000),
                         .sendCodeLimit = std::chrono::milliseconds(1000)}),
          channel(QStringLiteral("com.velmoran/vpn"), &appEnd),
          auth(api, storage, preferences, channel, reminders, shortTimings()) {
        // Connects the channel's end to the host end after both exist.
        BinaryMessenger::link(appEnd, hostEnd);
    }

    static Timings shortTimings() {
        Timings timings;
        timings.resendTick = std::chrono::milliseconds(15);
        timings.deviceIdReadLimit = std::chrono::milliseconds(200);
        timings.qrPollInterval = std::chrono::milliseconds(150);
        timings.qrCountdownTick = std::chrono::milliseconds(15);
        // Long enough that no heartbeat fires during a test.
        timings.sessionHeartbeat = std::chrono::milliseconds(60000);
        return timings;
    }

    // Holds raw pointers to members, so it is only valid while this rig lives.
    [[nodiscard]] AuthContext context() {
        return AuthContext{&api, &storage, &auth, shortTimings(), {}};
    }

    [[nodiscard]] std::optional<QString> token() { return awaitTask(storage.getToken()).value(); }
    [[nodiscard]] std::optional<QString> profileCache() {
        return awaitTask(storage.getProfileCache()).value();
    }
    [[nodiscard]] QString deviceId() { return awaitTask(storage.getDeviceId()).value(); }

    MemoryPreferencesStore preferences;
    StorageService storage;
    ApiClient api;
    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    MethodChannel channel;
    NoReminders reminders;
    AuthNotifier auth;
};

} // namespace velmoran::testing
