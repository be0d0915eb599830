#pragma once

#include "reply.h"

namespace httplib {
struct Request;
}

namespace velmoran::backend {

class HttpService;
class Services;

// Share links and QR sign-in: ways for a new device to join an account.
class SharingRoutes final {
public:
    explicit SharingRoutes(Services &services) : m_s(services) {}

    void install(HttpService &http);

private:
    [[nodiscard]] Reply share(const httplib::Request &request);
    [[nodiscard]] Reply join(const httplib::Request &request);
    [[nodiscard]] Reply qrCreate(const httplib::Request &request);
    [[nodiscard]] Reply qrStatus(const httplib::Request &request);
    [[nodiscard]] Reply qrConfirm(const httplib::Request &request);

    Services &m_s;
};

} // namespace velmoran::backend
