/*
 * Builds the sign-in context from the application container and chooses where the device
 * identifier is read from.
 */
#include "auth_context.h"

#include "app_container.h"
#include "core/storage/storage_service.h"

namespace velmoran {

AuthContext AuthContext::fromContainer() {
    AppContainer &container = AppContainer::instance();
    return AuthContext{&container.apiClient(), &container.storage(), &container.auth(),
                       container.timings(), {}};
}

QCoro::Task<Result<QString>> AuthContext::readDeviceId() const {
    // A reader set on the context, as tests do, takes precedence over the storage.
    if (deviceId) {
        return deviceId();
    }
    return storage->getDeviceId();
}

} // namespace velmoran
