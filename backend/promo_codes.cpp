/*
 * Redeems a promo code once per account. The code is matched trimmed and uppercased, then checked
 * for this account's earlier use and against its overall use limit. If both checks pass, it
 * extends the subscription and records the use.
 */
#include "promo_codes.h"

#include "api_error.h"
#include "clock.h"
#include "database.h"
#include "user_store.h"

#include <algorithm>

namespace velmoran::backend {

QJsonObject PromoCodes::apply(const QString &userId, const QString &code)
{
    const QString normalized = code.trimmed().toUpper();
    Statement promo = m_db.query("SELECT days, plan_id, max_uses FROM promo_codes WHERE code = ?",
                                 normalized);
    if (!promo.next())
        throw ApiError(404, QStringLiteral("Промокод не найден"));
    const qint64 days = promo.integer(0);
    const auto plan = promo.optionalText(1);
    if (m_db.query("SELECT 1 FROM promo_uses WHERE code = ? AND user_id = ?", normalized, userId)
            .next())
        throw ApiError(409, QStringLiteral("Промокод уже использован"));
    // A NULL max_uses means there is no overall limit.
    if (!promo.isNull(2)) {
        Statement uses = m_db.query("SELECT COUNT(*) FROM promo_uses WHERE code = ?", normalized);
        if (uses.next() && uses.integer(0) >= promo.integer(2))
            throw ApiError(409, QStringLiteral("Промокод больше не действует"));
    }

    const qint64 now = Clock::now();
    const auto current = m_users.subscription(userId);
    // Days stack on the later of the current end and now. A subscription ending in 5 days plus a
    // 30-day code ends in 35 days, while an expired one restarts from now.
    const qint64 from = current ? std::max(current->endAt, now) : now;
    // A code that names no plan can only extend an existing subscription.
    if (!plan && !current)
        throw ApiError(409, QStringLiteral("Промокод не подходит для этого аккаунта"));
    const QString planId = plan ? *plan : current->planId;
    m_users.setSubscription(userId, planId, from + days * 24 * 60 * 60);
    m_db.run("INSERT INTO promo_uses (code, user_id, used_at) VALUES (?, ?, ?)", normalized,
             userId, now);
    return QJsonObject{
        {QStringLiteral("daysAdded"), days},
        {QStringLiteral("subscription"), m_users.subscriptionJson(userId)},
    };
}

} // namespace velmoran::backend
