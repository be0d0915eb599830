/*
 * Serves the endpoints that let another device join an account. One way is a share token that the
 * signed-in owner creates and the new device redeems. The other is a QR code: the new device
 * creates it, the owner confirms it with qrConfirm, and the new device polls qrStatus until it
 * gets its session. Each handler does its database work inside one db.transact call, after any
 * request checks that need no database.
 */
#include "sharing_routes.h"

#include "api_error.h"
#include "clock.h"
#include "database.h"
#include "http_service.h"
#include "json_body.h"
#include "services.h"

#include <QJsonObject>

namespace velmoran::backend {

namespace {

QJsonObject status(const QString &value)
{
    return QJsonObject{{QStringLiteral("status"), value}};
}

} // namespace

void SharingRoutes::install(HttpService &http)
{
    // Binds each member function to this object, so the installed handlers hold this pointer and
    // call back into this SharingRoutes.
    const auto bound = [this](auto handler) { return memberHandler(this, handler); };
    http.post("/api/auth/share", bound(&SharingRoutes::share));
    http.post("/api/auth/join", bound(&SharingRoutes::join));
    http.post("/api/qr/create", bound(&SharingRoutes::qrCreate));
    http.get("/api/qr/status", bound(&SharingRoutes::qrStatus));
    http.post("/api/qr/confirm", bound(&SharingRoutes::qrConfirm));
}

Reply SharingRoutes::share(const httplib::Request &request)
{
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        const auto subscription = m_s.users.subscription(session.userId);
        // Only a paid plan may share: no subscription, an ended one or the trial plan all give
        // 403.
        if (!subscription || !subscription->isPaid(Clock::now()))
            return Reply::failure(403, QStringLiteral("SUBSCRIPTION_REQUIRED"));
        const int limit = subscription->devicesLimit;
        // Counts the account's devices before a new one can join; with a limit of 5 and 5 devices
        // the reply is DEVICE_LIMIT_REACHED:5.
        if (m_s.devices.count(session.userId) >= limit)
            return Reply::failure(403, QStringLiteral("DEVICE_LIMIT_REACHED:%1").arg(limit));
        return Reply::ok(m_s.shares.create(session.userId));
    });
}

Reply SharingRoutes::join(const httplib::Request &request)
{
    // The body and device headers are read before the transaction, so a malformed request fails
    // without touching the database.
    const QString token = JsonBody::parse(request.body).text(QStringLiteral("token"), 128);
    const DeviceInfo device = Services::requiredDeviceFromHeaders(request);
    return m_s.db.transact([&] {
        const QString userId = m_s.shares.owner(token);
        const QString session = m_s.signIn(userId, device);
        // The token is marked used in the same transaction as the sign-in, so both take effect
        // together.
        m_s.shares.markUsed(token);
        return Reply::ok(m_s.users.signInResult(userId, session));
    });
}

Reply SharingRoutes::qrCreate(const httplib::Request &request)
{
    const DeviceInfo device = Services::requiredDeviceFromHeaders(request);
    return m_s.db.transact([&] { return Reply::ok(m_s.qr.create(device)); });
}

Reply SharingRoutes::qrStatus(const httplib::Request &request)
{
    const QString token = Services::queryParameter(request, "token", 128);
    return m_s.db.transact([&] {
        const QrSession qr = m_s.qr.find(token);
        const bool expired = qr.expiresAt <= Clock::now();
        if (!qr.userId)
            return Reply::ok(status(expired ? QStringLiteral("expired") : QStringLiteral("waiting")));
        // The session token is handed out once; later polls learn only that it was taken.
        if (qr.delivered)
            return Reply::ok(status(QStringLiteral("used")));
        // A confirmed code whose registered device has since been removed also reports expired
        // rather than a session.
        if (expired || !m_s.devices.exists(*qr.deviceRow))
            return Reply::ok(status(QStringLiteral("expired")));
        const QString session = m_s.sessions.issue(*qr.userId, qr.deviceRow);
        m_s.qr.markDelivered(token);
        QJsonObject answer = status(QStringLiteral("confirmed"));
        answer.insert(QStringLiteral("token"), session);
        return Reply::ok(answer);
    });
}

Reply SharingRoutes::qrConfirm(const httplib::Request &request)
{
    const QString token = JsonBody::parse(request.body).text(QStringLiteral("token"), 128);
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        const QrSession qr = m_s.qr.find(token);
        // Checked before expiry, so a code already confirmed reports 409 even after it has
        // expired.
        if (qr.userId)
            return Reply::failure(409, QStringLiteral("QR-код уже подтверждён"));
        if (qr.expiresAt <= Clock::now())
            return Reply::failure(410, QStringLiteral("QR-код истёк"));
        const DeviceInfo device{qr.deviceId, qr.deviceName, qr.devicePlatform};
        // The device named in the QR record is registered to the confirming account under that
        // account's device limit; the returned row is what qrStatus later issues the session for.
        const QString row = m_s.devices.registerDevice(session.userId, device,
                                                       m_s.users.devicesLimit(session.userId));
        m_s.qr.confirm(token, session.userId, row);
        return Reply::ok(QJsonObject{
            {QStringLiteral("deviceName"), qr.deviceName},
            {QStringLiteral("subscription"), m_s.users.subscriptionJson(session.userId)},
        });
    });
}

} // namespace velmoran::backend
