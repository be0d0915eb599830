/*
 * Keeps accounts and their single subscription row in the database and builds the JSON records the
 * client reads. create inserts a user and immediately gives it the trial subscription.
 * subscription joins the plan catalogue to fill in the plan name and device limit. The JSON
 * builders read both through the same queries, so each call reflects the current rows.
 */
#include "user_store.h"

#include "clock.h"
#include "crypto.h"
#include "database.h"

#include <QRegularExpression>

#include <stdexcept>

namespace velmoran::backend {

namespace {
constexpr qint64 day = 24 * 60 * 60;
}

bool SubscriptionRow::isPaid(qint64 now) const
{
    // Paid means active and on any plan whose name differs from the trial's; a plan missing from
    // the catalogue takes its id as its name, so it counts as paid.
    return isActive(now) && planName != UserStore::trialPlanName;
}

QString UserStore::create(const NewUser &user)
{
    // The account id and its vless uuid are two separate fresh uuids.
    const QString id = Crypto::newUuid();
    const qint64 now = Clock::now();
    m_db.run("INSERT INTO users (id, email, name, password_hash, vless_uuid, telegram_id, "
             "email_verified, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             id, user.email, user.name, user.passwordHash, Crypto::newUuid(), user.telegramId,
             user.emailVerified ? 1 : 0, now);
    const QString plan = trialPlanId();
    Statement days = m_db.query("SELECT duration_days FROM plans WHERE id = ?", plan);
    // Falls back to 3 days when no plan row matches; with duration_days 7 the trial ends at now +
    // 7 × 86,400 = now + 604,800 seconds.
    const qint64 trialDays = days.next() ? days.integer(0) : 3;
    setSubscription(id, plan, now + trialDays * day);
    return id;
}

QString UserStore::trialPlanId() const
{
    // When several plans share the trial name, the one with the lowest position wins.
    Statement plan = m_db.query(
        "SELECT id FROM plans WHERE name = ? ORDER BY position LIMIT 1", trialPlanName);
    if (!plan.next())
        throw std::runtime_error("no trial plan in the catalogue");
    return plan.text(0);
}

std::optional<QString> UserStore::idByEmail(const QString &email) const
{
    // Looked up by normalizedEmail, as setEmail stores addresses, so case and surrounding blanks
    // do not matter.
    Statement row = m_db.query("SELECT id FROM users WHERE email = ?", normalizedEmail(email));
    return row.next() ? std::optional(row.text(0)) : std::nullopt;
}

std::optional<QString> UserStore::idByTelegram(const QString &telegramId) const
{
    Statement row = m_db.query("SELECT id FROM users WHERE telegram_id = ?", telegramId);
    return row.next() ? std::optional(row.text(0)) : std::nullopt;
}

std::optional<QString> UserStore::passwordHash(const QString &userId) const
{
    Statement row = m_db.query("SELECT password_hash FROM users WHERE id = ?", userId);
    // Returns nullopt both for an unknown user and for an account without a password.
    return row.next() ? row.optionalText(0) : std::nullopt;
}

QString UserStore::vlessUuid(const QString &userId) const
{
    Statement row = m_db.query("SELECT vless_uuid FROM users WHERE id = ?", userId);
    // An unknown user gives an empty string rather than an error.
    return row.next() ? row.text(0) : QString();
}

QStringList UserStore::allVlessUuids() const
{
    QStringList uuids;
    Statement rows = m_db.query("SELECT vless_uuid FROM users ORDER BY rowid");
    while (rows.next())
        uuids.append(rows.text(0));
    return uuids;
}

std::optional<QString> UserStore::telegramId(const QString &userId) const
{
    Statement row = m_db.query("SELECT telegram_id FROM users WHERE id = ?", userId);
    return row.next() ? row.optionalText(0) : std::nullopt;
}

void UserStore::setEmail(const QString &userId, const QString &email)
{
    // Setting an address also marks it verified.
    m_db.run("UPDATE users SET email = ?, email_verified = 1 WHERE id = ?",
             normalizedEmail(email), userId);
}

void UserStore::setTelegramId(const QString &userId, const QString &telegramId)
{
    m_db.run("UPDATE users SET telegram_id = ? WHERE id = ?", telegramId, userId);
}

std::optional<SubscriptionRow> UserStore::subscription(const QString &userId) const
{
    // LEFT JOIN keeps a subscription whose plan is gone from the catalogue; its name then falls
    // back to the plan id and its device limit to defaultDevicesLimit.
    Statement row = m_db.query(
        "SELECT s.plan_id, p.name, s.end_at, p.devices_limit FROM subscriptions s "
        "LEFT JOIN plans p ON p.id = s.plan_id WHERE s.user_id = ?",
        userId);
    if (!row.next())
        return std::nullopt;
    SubscriptionRow subscription;
    subscription.planId = row.text(0);
    subscription.planName = row.isNull(1) ? row.text(0) : row.text(1);
    subscription.endAt = row.integer(2);
    subscription.devicesLimit = row.isNull(3) ? defaultDevicesLimit : int(row.integer(3));
    return subscription;
}

int UserStore::devicesLimit(const QString &userId) const
{
    const auto row = subscription(userId);
    // Accounts without a subscription also get defaultDevicesLimit, 5.
    return row ? row->devicesLimit : defaultDevicesLimit;
}

void UserStore::setSubscription(const QString &userId, const QString &planId, qint64 endAt)
{
    // One row per user: a second call replaces the plan and end time instead of adding a row.
    m_db.run("INSERT INTO subscriptions (user_id, plan_id, end_at) VALUES (?, ?, ?) "
             "ON CONFLICT (user_id) DO UPDATE SET plan_id = excluded.plan_id, "
             "end_at = excluded.end_at",
             userId, planId, endAt);
}

QJsonObject UserStore::userJson(const QString &userId) const
{
    Statement row = m_db.query(
        "SELECT id, email, name, vless_uuid, telegram_id, email_verified FROM users WHERE id = ?",
        userId);
    if (!row.next())
        throw std::runtime_error("unknown user");
    // Nullable columns become JSON null instead of an empty string.
    const auto optional = [&row](int column) {
        return row.isNull(column) ? QJsonValue(QJsonValue::Null) : QJsonValue(row.text(column));
    };
    return QJsonObject{
        {QStringLiteral("id"), row.text(0)},
        {QStringLiteral("email"), row.text(1)},
        {QStringLiteral("name"), optional(2)},
        {QStringLiteral("vlessUuid"), row.text(3)},
        {QStringLiteral("telegramId"), optional(4)},
        {QStringLiteral("emailVerified"), row.integer(5) != 0},
    };
}

QJsonValue UserStore::subscriptionJson(const QString &userId) const
{
    const auto row = subscription(userId);
    if (!row)
        return QJsonValue(QJsonValue::Null);
    // One now serves both isActive and daysLeft, so the two cannot disagree across a second
    // boundary.
    const qint64 now = Clock::now();
    return QJsonObject{
        {QStringLiteral("isActive"), row->isActive(now)},
        {QStringLiteral("endDate"), Clock::isoUtc(row->endAt)},
        {QStringLiteral("planName"), row->planName},
        {QStringLiteral("daysLeft"), Clock::daysLeft(row->endAt, now)},
        {QStringLiteral("devicesLimit"), row->devicesLimit},
    };
}

QJsonObject UserStore::profileJson(const QString &userId) const
{
    QJsonObject profile = userJson(userId);
    profile.insert(QStringLiteral("subscription"), subscriptionJson(userId));
    return profile;
}

QJsonObject UserStore::signInResult(const QString &userId, const QString &token) const
{
    return QJsonObject{
        {QStringLiteral("token"), token},
        {QStringLiteral("user"), userJson(userId)},
        {QStringLiteral("subscription"), subscriptionJson(userId)},
    };
}

} // namespace velmoran::backend
