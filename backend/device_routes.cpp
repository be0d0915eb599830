/*
 * Exposes the signed-in account's devices over HTTP: register, heartbeat, list and delete, each
 * one handing off to DeviceStore through Services. Handlers parse the body before they open a
 * transaction, so malformed JSON fails with 400 before any database work. They then authenticate
 * inside the transaction, so the session check and the store changes run together in it.
 */
#include "device_routes.h"

#include "clock.h"
#include "database.h"
#include "http_service.h"
#include "json_body.h"
#include "services.h"

#include <QJsonObject>

namespace velmoran::backend {

void DeviceRoutes::install(HttpService &http)
{
    const auto bound = [this](auto handler) { return memberHandler(this, handler); };
    http.post("/api/devices/register", bound(&DeviceRoutes::registerDevice));
    http.post("/api/devices/heartbeat", bound(&DeviceRoutes::heartbeat));
    http.get("/api/devices", bound(&DeviceRoutes::list));
    // The capture group becomes request.matches[1] in remove, and any non-empty rest of the path,
    // slashes included, is taken as the row id.
    http.del("/api/devices/(.+)", bound(&DeviceRoutes::remove));
}

Reply DeviceRoutes::registerDevice(const httplib::Request &request)
{
    const JsonBody body = JsonBody::parse(request.body);
    const DeviceInfo device{body.text(QStringLiteral("deviceId"), 128),
                            body.text(QStringLiteral("name"), 128),
                            body.text(QStringLiteral("platform"), 32)};
    return m_s.db.transact([&] {
        // Authenticating inside the transaction means a rejected session throws out of transact
        // before any device row is written.
        const Session session = m_s.authenticate(request);
        const QString row = m_s.devices.registerDevice(session.userId, device,
                                                       m_s.users.devicesLimit(session.userId));
        // Re-registering a known installation returns the same row id, so the session is bound to
        // that same row again.
        m_s.sessions.bindDevice(session, row);
        return Reply::ok(QJsonObject{{QStringLiteral("id"), row}});
    });
}

Reply DeviceRoutes::heartbeat(const httplib::Request &request)
{
    const QString deviceId =
        JsonBody::parse(request.body).text(QStringLiteral("deviceId"), 128);
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        // deviceId here is the client's installation id, not the row id that remove takes. An
        // installation not registered on this account gives 404.
        if (!m_s.devices.touch(session.userId, deviceId))
            return Reply::failure(404, QStringLiteral("Устройство не найдено"));
        return Reply::ok(QJsonObject{{QStringLiteral("lastSeen"), Clock::isoUtc(Clock::now())}});
    });
}

Reply DeviceRoutes::list(const httplib::Request &request)
{
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        return Reply::ok(m_s.devices.list(session.userId));
    });
}

Reply DeviceRoutes::remove(const httplib::Request &request)
{
    // Group 1 of the route pattern, read before the transaction because it needs no database.
    const QString row = QString::fromStdString(request.matches[1].str());
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        if (!m_s.devices.remove(session.userId, row))
            return Reply::failure(404, QStringLiteral("Устройство не найдено"));
        return Reply::ok(QJsonObject());
    });
}

} // namespace velmoran::backend
