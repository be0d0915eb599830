#pragma once

#include "device_store.h"
#include "email_codes.h"
#include "promo_codes.h"
#include "qr_sessions.h"
#include "server_catalog.h"
#include "session_store.h"
#include "share_links.h"
#include "telegram_links.h"
#include "user_store.h"

#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace velmoran::backend {

class Database;
class JsonBody;
class Outbox;
class ServerEngine;
struct Options;

// Everything a route needs: the stores over the one database, the settings and the outbox.
class Services final {
public:
    Services(Database &database, const Options &settings, Outbox &mailbox);

    // The caller's session (call inside a transaction).
    [[nodiscard]] Session authenticate(const httplib::Request &request) const;
    // Registers the device on the account within its limit and issues a session token for it.
    [[nodiscard]] QString signIn(const QString &userId, const DeviceInfo &device);

    // The device described by a sign-in body's "device" object.
    [[nodiscard]] static DeviceInfo deviceFromBody(const JsonBody &body);
    // The device described by the X-Device-Id, X-Device-Name and X-Device-Platform headers;
    // nothing when X-Device-Id is missing.
    [[nodiscard]] static std::optional<DeviceInfo> deviceFromHeaders(const httplib::Request &request);
    [[nodiscard]] static DeviceInfo requiredDeviceFromHeaders(const httplib::Request &request);
    // A valid, normalised e-mail address from the body's "email", or ApiError 400.
    [[nodiscard]] static QString email(const JsonBody &body);
    // A query parameter, or ApiError 400 when it is missing or empty.
    [[nodiscard]] static QString queryParameter(const httplib::Request &request,
                                                const std::string &name, int maxLength = 256);

    Database &db;
    const Options &options;
    Outbox &outbox;
    UserStore users;
    DeviceStore devices;
    SessionStore sessions;
    EmailCodes codes;
    ShareLinks shares;
    QrSessions qr;
    PromoCodes promos;
    TelegramLinks telegram;
    ServerCatalog catalog;
    // The stand-in's real servers, with --listen-servers; else none.
    ServerEngine *serverEngine = nullptr;
};

} // namespace velmoran::backend
