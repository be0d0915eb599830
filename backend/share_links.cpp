/*
 * Issues one-time share tokens. create() returns the plain token once and stores only its hash
 * with the owner and expiry. owner() refuses, in order, an unknown token (404), a used one (409)
 * and an expired one (410). A token is consumed only when the caller follows owner() with
 * markUsed().
 */
#include "share_links.h"

#include "api_error.h"
#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "options.h"

namespace velmoran::backend {

QJsonObject ShareLinks::create(const QString &userId)
{
    const QString token = Crypto::newUuid();
    const qint64 expiresAt = Clock::now() + m_options.shareTtl;
    m_db.run("INSERT INTO share_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
             Crypto::sha256Hex(token), userId, expiresAt);
    return QJsonObject{
        {QStringLiteral("token"), token},
        {QStringLiteral("expiresAt"), Clock::isoUtc(expiresAt)},
    };
}

QString ShareLinks::owner(const QString &token) const
{
    Statement row = m_db.query(
        "SELECT user_id, expires_at, used_at FROM share_tokens WHERE token_hash = ?",
        Crypto::sha256Hex(token));
    if (!row.next())
        throw ApiError(404, QStringLiteral("Недействительная ссылка"));
    if (!row.isNull(2))
        throw ApiError(409, QStringLiteral("Ссылка уже была использована"));
    // Expiry is inclusive: at the exact expiresAt second the link already counts as expired.
    if (row.integer(1) <= Clock::now())
        throw ApiError(410, QStringLiteral("Ссылка истекла"));
    return row.text(0);
}

void ShareLinks::markUsed(const QString &token)
{
    // Lookup is by hash, so the caller passes the plain token here, just as to owner().
    m_db.run("UPDATE share_tokens SET used_at = ? WHERE token_hash = ?", Clock::now(),
             Crypto::sha256Hex(token));
}

} // namespace velmoran::backend
