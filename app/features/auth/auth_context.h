#pragma once

#include "core/utils/result.h"
#include "core/utils/timings.h"

#include <QString>

#include <qcorotask.h>

#include <functional>

namespace velmoran {

class ApiClient;
class AuthNotifier;
class StorageService;

// What the sign-in screens work with: the process-wide holders (never owned here) and the
// durations of their timers. Screens take it from the container; tests build their own.
struct AuthContext final {
    using DeviceIdReader = std::function<QCoro::Task<Result<QString>>()>;

    ApiClient *api = nullptr;
    StorageService *storage = nullptr;
    AuthNotifier *auth = nullptr;
    Timings timings;
    // Where the device identifier comes from; the storage's when not set.
    DeviceIdReader deviceId;

    [[nodiscard]] static AuthContext fromContainer();

    [[nodiscard]] QCoro::Task<Result<QString>> readDeviceId() const;
};

} // namespace velmoran
