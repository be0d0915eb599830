/*
 * Links accounts to Telegram ids. A one-time bind state is issued to a signed-in account, stored
 * only as its SHA-256 hash, and later redeemed by bind. signIn finds or creates the account for a
 * Telegram id, and both bind and signIn end by copying a later-ending bot subscription onto the
 * account.
 */
#include "telegram_links.h"

#include "api_error.h"
#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "options.h"
#include "user_store.h"

namespace velmoran::backend {

QString TelegramLinks::issueBindState(const QString &userId)
{
    const QString state = Crypto::newToken();
    m_db.run("INSERT INTO telegram_states (state_hash, user_id, expires_at) VALUES (?, ?, ?)",
             Crypto::sha256Hex(state), userId, Clock::now() + m_options.telegramStateTtl);
    return state;
}

void TelegramLinks::bind(const QString &state, const QString &telegramId)
{
    const QString hash = Crypto::sha256Hex(state);
    Statement row = m_db.query(
        "SELECT user_id, expires_at, used FROM telegram_states WHERE state_hash = ?", hash);
    // Rejects with 400 a state that is unknown, already used, or whose expiry is now or past;
    // every check comes before the writes below, so a rejected call changes nothing.
    if (!row.next() || row.integer(2) != 0 || row.integer(1) <= Clock::now())
        throw ApiError(400, QStringLiteral("Ссылка привязки недействительна или истекла"));
    const QString userId = row.text(0);
    const auto owner = m_users.idByTelegram(telegramId);
    // Binding an id already on this same account passes and simply repeats the update.
    if (owner && *owner != userId)
        throw ApiError(409, QStringLiteral("Этот Telegram уже привязан к другому аккаунту"));
    m_db.run("UPDATE telegram_states SET used = 1 WHERE state_hash = ?", hash);
    m_users.setTelegramId(userId, telegramId);
    (void)syncBotSubscription(userId);
}

QString TelegramLinks::signIn(const QString &telegramId)
{
    if (const auto existing = m_users.idByTelegram(telegramId))
        return *existing;
    NewUser user;
    user.email = QStringLiteral("tg%1@%2").arg(telegramId, m_options.placeholderDomain);
    user.telegramId = telegramId;
    const QString userId = m_users.create(user);
    (void)syncBotSubscription(userId);
    return userId;
}

QJsonValue TelegramLinks::syncBotSubscription(const QString &userId)
{
    const auto telegramId = m_users.telegramId(userId);
    if (telegramId) {
        Statement bot = m_db.query(
            "SELECT plan_id, end_at FROM bot_subscriptions WHERE telegram_id = ?", *telegramId);
        const auto current = m_users.subscription(userId);
        // Only a bot subscription that ends later replaces the account's: with the current one
        // ending at 1000 and the bot's at 5000 it is copied, at 800 it is not.
        if (bot.next() && (!current || bot.integer(1) > current->endAt))
            m_users.setSubscription(userId, bot.text(0), bot.integer(1));
    }
    return m_users.subscriptionJson(userId);
}

} // namespace velmoran::backend
