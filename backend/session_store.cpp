/*
 * Issues and checks bearer tokens. issue() stores only the SHA-256 of a fresh token, with the
 * user, optional device row and creation time. authenticate() parses the header, hashes the token
 * and looks it up. bindDevice() fills in a missing device row once.
 */
#include "session_store.h"

#include "api_error.h"
#include "clock.h"
#include "crypto.h"
#include "database.h"

namespace velmoran::backend {

namespace {

// The scheme matches without regard to case and whitespace is trimmed, so "  bearer abc " gives
// "abc"; an empty token or one over 256 characters gives nothing.
std::optional<QString> bearerToken(const std::string &authorization)
{
    const QString header = QString::fromStdString(authorization).trimmed();
    const QString scheme = QStringLiteral("bearer ");
    if (!header.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    const QString token = header.mid(scheme.size()).trimmed();
    if (token.isEmpty() || token.size() > 256)
        return std::nullopt;
    return token;
}

} // namespace

QString SessionStore::issue(const QString &userId, const std::optional<QString> &deviceRow)
{
    const QString token = Crypto::newToken();
    m_db.run("INSERT INTO sessions (token_hash, user_id, device_row, created_at) "
             "VALUES (?, ?, ?, ?)",
             Crypto::sha256Hex(token), userId, deviceRow, Clock::now());
    return token;
}

Session SessionStore::authenticate(const std::string &authorization) const
{
    const auto token = bearerToken(authorization);
    if (!token)
        throw ApiError(401, QStringLiteral("Требуется авторизация"));
    const QString hash = Crypto::sha256Hex(*token);
    Statement row = m_db.query(
        "SELECT user_id, device_row, revoked FROM sessions WHERE token_hash = ?", hash);
    if (!row.next())
        throw ApiError(401, QStringLiteral("Сессия недействительна"));
    // A non-null revoked column is itself the 401 message, so whoever revoked the session chooses
    // the text the caller sees.
    if (!row.isNull(2))
        throw ApiError(401, row.text(2));
    return Session{hash, row.text(0), row.optionalText(1)};
}

void SessionStore::bindDevice(const Session &session, const QString &deviceRow)
{
    // The IS NULL condition makes binding one-time: a session already tied to a device is left
    // unchanged.
    m_db.run("UPDATE sessions SET device_row = ? WHERE token_hash = ? AND device_row IS NULL", deviceRow,
             session.tokenHash);
}

} // namespace velmoran::backend
