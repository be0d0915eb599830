/*
 * Keeps QR sign-in sessions keyed by the SHA-256 hex of the token, so the plain token appears only
 * in create's reply. create stores the waiting device with an expiry qrTtl seconds ahead. find
 * reads the row back or throws 404. confirm attaches the account and device row and pushes the
 * expiry forward again, and markDelivered sets the delivered flag. None of these methods compares
 * expiresAt with the clock; find only returns it.
 */
#include "qr_sessions.h"

#include "api_error.h"
#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "options.h"

namespace velmoran::backend {

QJsonObject QrSessions::create(const DeviceInfo &device)
{
    const QString token = Crypto::newToken();
    m_db.run("INSERT INTO qr_sessions (token_hash, device_id, device_name, device_platform, "
             "expires_at) VALUES (?, ?, ?, ?, ?)",
             Crypto::sha256Hex(token), device.deviceId, device.name, device.platform,
             Clock::now() + m_options.qrTtl);
    return QJsonObject{
        {QStringLiteral("token"), token},
        {QStringLiteral("ttl"), m_options.qrTtl},
    };
}

QrSession QrSessions::find(const QString &token) const
{
    Statement row = m_db.query("SELECT device_id, device_name, device_platform, expires_at, "
                               "user_id, device_row, delivered FROM qr_sessions "
                               "WHERE token_hash = ?",
                               Crypto::sha256Hex(token));
    if (!row.next())
        throw ApiError(404, QStringLiteral("Недействительный QR-код"));
    QrSession session;
    session.deviceId = row.text(0);
    session.deviceName = row.text(1);
    session.devicePlatform = row.text(2);
    session.expiresAt = row.integer(3);
    session.userId = row.optionalText(4);
    session.deviceRow = row.optionalText(5);
    session.delivered = row.integer(6) != 0;
    return session;
}

void QrSessions::confirm(const QString &token, const QString &userId, const QString &deviceRow)
{
    // An unknown token updates no row and raises nothing.
    m_db.run("UPDATE qr_sessions SET user_id = ?, device_row = ?, expires_at = ? "
             "WHERE token_hash = ?",
             userId, deviceRow, Clock::now() + m_options.qrTtl, Crypto::sha256Hex(token));
}

void QrSessions::markDelivered(const QString &token)
{
    m_db.run("UPDATE qr_sessions SET delivered = 1 WHERE token_hash = ?",
             Crypto::sha256Hex(token));
}

} // namespace velmoran::backend
