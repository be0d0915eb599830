#pragma once

#include <QJsonValue>
#include <QString>

namespace velmoran::backend {

class Database;
class UserStore;
struct Options;

// Telegram: one-time bind tokens (the OAuth "state"), binding an account to a Telegram id,
// accounts created through Telegram, and subscriptions bought through the bot.
class TelegramLinks final {
public:
    TelegramLinks(Database &db, UserStore &users, const Options &options)
        : m_db(db), m_users(users), m_options(options) {}

    [[nodiscard]] QString issueBindState(const QString &userId);
    // Binds the Telegram id to the account that asked for `state`; throws ApiError when the state
    // is unknown, used or expired, or the Telegram id belongs to another account.
    void bind(const QString &state, const QString &telegramId);
    // The account of this Telegram id, created (with an address in the placeholder domain) when
    // there is none.
    [[nodiscard]] QString signIn(const QString &telegramId);
    // Moves a bot subscription of the account's Telegram id to the account when it ends later
    // than the current one; returns the account's subscription record.
    [[nodiscard]] QJsonValue syncBotSubscription(const QString &userId);

private:
    Database &m_db;
    UserStore &m_users;
    const Options &m_options;
};

} // namespace velmoran::backend
