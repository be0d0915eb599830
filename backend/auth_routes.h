/*
 * Declares the account-facing route group: it holds the shared Services, and its install registers
 * private handlers on the HttpService, each of which turns one parsed request into a Reply.
 */
#pragma once

#include "reply.h"

namespace httplib {
struct Request;
}

namespace velmoran::backend {

class HttpService;
class Services;

// Sign-in by e-mail code and by password, the profile, the device-limit preview, e-mail and
// Telegram binding.
class AuthRoutes final {
public:
    // Keeps only a reference, so the Services object must outlive this route group and every
    // handler registered from it.
    explicit AuthRoutes(Services &services) : m_s(services) {}

    void install(HttpService &http);

private:
    [[nodiscard]] Reply sendCode(const httplib::Request &request);
    [[nodiscard]] Reply verifyCode(const httplib::Request &request);
    [[nodiscard]] Reply login(const httplib::Request &request);
    [[nodiscard]] Reply registerAccount(const httplib::Request &request);
    [[nodiscard]] Reply profile(const httplib::Request &request);
    [[nodiscard]] Reply devicesPreview(const httplib::Request &request);
    [[nodiscard]] Reply deleteDevicePreview(const httplib::Request &request);
    [[nodiscard]] Reply bindEmailSendCode(const httplib::Request &request);
    [[nodiscard]] Reply bindEmailVerify(const httplib::Request &request);
    [[nodiscard]] Reply telegramBindToken(const httplib::Request &request);
    [[nodiscard]] Reply syncBotSubscription(const httplib::Request &request);

    Services &m_s;
};

} // namespace velmoran::backend
