#pragma once

#include <QJsonObject>
#include <QString>

namespace velmoran::backend {

class Database;
struct Options;

// One-time links that let another device join an account with a paid plan.
class ShareLinks final {
public:
    ShareLinks(Database &db, const Options &options) : m_db(db), m_options(options) {}

    // {"token", "expiresAt"}; the token is a UUID, stored only as its hash.
    [[nodiscard]] QJsonObject create(const QString &userId);
    // The account a still-valid token belongs to; throws ApiError with the link's Russian
    // refusal otherwise. The token stays valid until markUsed().
    [[nodiscard]] QString owner(const QString &token) const;
    void markUsed(const QString &token);

private:
    Database &m_db;
    const Options &m_options;
};

} // namespace velmoran::backend
