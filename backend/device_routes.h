/*
 * Declares the HTTP handlers for an account's devices. The Services reference they hold must
 * outlive the routes, and install must run before HttpService::bind adds its catch-alls.
 */
#pragma once

#include "reply.h"

namespace httplib {
struct Request;
}

namespace velmoran::backend {

class HttpService;
class Services;

// The signed-in account's devices: registration, heartbeat, list, removal.
class DeviceRoutes final {
public:
    explicit DeviceRoutes(Services &services) : m_s(services) {}

    void install(HttpService &http);

private:
    [[nodiscard]] Reply registerDevice(const httplib::Request &request);
    [[nodiscard]] Reply heartbeat(const httplib::Request &request);
    [[nodiscard]] Reply list(const httplib::Request &request);
    [[nodiscard]] Reply remove(const httplib::Request &request);

    Services &m_s;
};

} // namespace velmoran::backend
