#pragma once

#include <QJsonObject>
#include <QString>

namespace velmoran::backend {

class Database;
class UserStore;

// Promo codes from the seed: each adds days (and may move the account to a plan), once per
// account.
class PromoCodes final {
public:
    PromoCodes(Database &db, UserStore &users) : m_db(db), m_users(users) {}

    // {"daysAdded", "subscription"}; throws ApiError with a Russian message for unknown or used
    // codes.
    [[nodiscard]] QJsonObject apply(const QString &userId, const QString &code);

private:
    Database &m_db;
    UserStore &m_users;
};

} // namespace velmoran::backend
