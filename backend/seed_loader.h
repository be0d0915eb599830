#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace velmoran::backend {

class Database;
struct Options;

// Applies a seed document at start: plans and promo codes are updated in place, the server list
// is replaced, and accounts and bot subscriptions are added when missing (so restarts keep what
// users did). Throws std::runtime_error naming what is wrong with the document.
class SeedLoader final {
public:
    SeedLoader(Database &db, const Options &options) : m_db(db), m_options(options) {}

    void apply(const QByteArray &document);

private:
    void applyPlans(const QJsonObject &seed);
    void applyServers(const QJsonObject &seed);
    void applyPromoCodes(const QJsonObject &seed);
    void applyAccounts(const QJsonObject &seed);
    void applyBotSubscriptions(const QJsonObject &seed);

    Database &m_db;
    const Options &m_options;
};

} // namespace velmoran::backend
