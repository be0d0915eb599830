#pragma once

#include <QString>

#include <optional>

namespace velmoran::backend {

class Database;

// A signed-in caller: the account and the device registration its token belongs to.
struct Session final {
    QString tokenHash;
    QString userId;
    std::optional<QString> deviceRow;
};

// Session tokens: 256 random bits handed out once, kept only as their SHA-256.
class SessionStore final {
public:
    explicit SessionStore(Database &db) : m_db(db) {}

    [[nodiscard]] QString issue(const QString &userId, const std::optional<QString> &deviceRow);
    // The session of an "Authorization: Bearer <token>" header. Throws ApiError 401 without a
    // valid one, with "DEVICE_REMOVED" when the token's device was removed from the account.
    [[nodiscard]] Session authenticate(const std::string &authorization) const;
    // Ties a token that has no device yet to the registration it just made.
    void bindDevice(const Session &session, const QString &deviceRow);

private:
    Database &m_db;
};

} // namespace velmoran::backend
