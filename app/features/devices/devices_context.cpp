/*
 * Builds the devices screens' context from the process-wide container. The optional hooks fall
 * back to the storage and the system clock.
 */
#include "devices_context.h"

#include "app_container.h"
#include "core/services/vpn_notifier.h"
#include "core/storage/storage_service.h"

namespace velmoran {

DevicesContext DevicesContext::fromContainer() {
    AppContainer &container = AppContainer::instance();
    DevicesContext context;
    context.api = &container.apiClient();
    context.storage = &container.storage();
    context.auth = &container.auth();
    context.devices = &container.devicesProvider();
    // The lambda holds a reference to the container instance and looks up the VPN service on each
    // call.
    context.disconnectVpn = [&container] { return container.vpn().disconnect(); };
    context.timings = container.timings();
    return context;
}

QCoro::Task<Result<QString>> DevicesContext::readDeviceId() const {
    // A set reader replaces the storage lookup.
    if (deviceId) {
        return deviceId();
    }
    return storage->getDeviceId();
}

QDateTime DevicesContext::now() const {
    return clock ? clock() : QDateTime::currentDateTime();
}

} // namespace velmoran
