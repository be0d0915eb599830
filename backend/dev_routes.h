#pragma once

#include "reply.h"

namespace httplib {
struct Request;
}

namespace velmoran::backend {

class HttpService;
class Services;

// What stands in for the world around the service, on loopback only: the mail outbox, the
// Telegram OAuth callback, and static files (the geo rule-set of the demo).
class DevRoutes final {
public:
    explicit DevRoutes(Services &services) : m_s(services) {}

    void install(HttpService &http);

private:
    [[nodiscard]] Reply outbox(const httplib::Request &request);
    [[nodiscard]] Reply telegramCallback(const httplib::Request &request);
    void installFiles(HttpService &http);

    Services &m_s;
};

} // namespace velmoran::backend
