/*
 * Declares the catalog route group, which borrows the shared Services and, once install is called,
 * answers its routes through private handlers that return a Reply.
 */
#pragma once

#include "reply.h"

namespace httplib {
struct Request;
}

namespace velmoran::backend {

class HttpService;
class Services;

// Servers, plans, the tunnel configuration and promo codes.
class CatalogRoutes final {
public:
    explicit CatalogRoutes(Services &services) : m_s(services) {}

    void install(HttpService &http);

private:
    [[nodiscard]] Reply servers(const httplib::Request &request);
    [[nodiscard]] Reply plans(const httplib::Request &request);
    [[nodiscard]] Reply config(const httplib::Request &request);
    [[nodiscard]] Reply applyPromo(const httplib::Request &request);

    // Borrowed, not owned: the Services must outlive this object.
    Services &m_s;
};

} // namespace velmoran::backend
