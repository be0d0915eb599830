#pragma once

#include "core/utils/result.h"
#include "core/utils/timings.h"

#include <QDateTime>
#include <QString>

#include <qcorotask.h>

#include <functional>

namespace velmoran {

class ApiClient;
class AuthNotifier;
class DevicesProvider;
class StorageService;

// What the device and sharing screens work with: the process-wide holders (never owned here),
// the durations of their timers and the clock. Screens take it from the container; tests build
// their own.
struct DevicesContext final {
    using DeviceIdReader = std::function<QCoro::Task<Result<QString>>()>;
    using Disconnect = std::function<QCoro::Task<>()>;
    using Clock = std::function<QDateTime()>;

    ApiClient *api = nullptr;
    StorageService *storage = nullptr;
    AuthNotifier *auth = nullptr;
    DevicesProvider *devices = nullptr;
    // Stops the tunnel before this device signs out; nothing to stop when not set.
    Disconnect disconnectVpn;
    Timings timings;
    // Where the device identifier comes from; the storage's when not set.
    DeviceIdReader deviceId;
    // The current time; the system clock when not set.
    Clock clock;

    [[nodiscard]] static DevicesContext fromContainer();

    [[nodiscard]] QCoro::Task<Result<QString>> readDeviceId() const;
    [[nodiscard]] QDateTime now() const;
};

} // namespace velmoran
