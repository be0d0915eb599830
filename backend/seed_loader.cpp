/*
 * Loads a JSON seed object into the database, running all five steps inside one m_db.transact
 * call. The order matters: plans come first because promo codes, accounts and bot subscriptions
 * check their plan ids against the plans table, and the trial plan is ensured there. Any problem
 * with the document throws std::runtime_error whose text begins "seed: " and names the item at
 * fault. A list missing from the seed is treated as empty.
 */
#include "seed_loader.h"

#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "options.h"
#include "user_store.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace velmoran::backend {

namespace {

// Seconds in a day, 86400.
constexpr qint64 day = 24 * 60 * 60;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(("seed: " + what).toStdString());
}

QString requiredText(const QJsonObject &item, const QString &key, const QString &where)
{
    const QJsonValue value = item.value(key);
    // Missing, non-text and empty values all fail alike.
    if (!value.isString() || value.toString().isEmpty())
        fail(QStringLiteral("%1 needs a text \"%2\"").arg(where, key));
    return value.toString();
}

qint64 requiredInteger(const QJsonObject &item, const QString &key, const QString &where)
{
    const QJsonValue value = item.value(key);
    // Only numbers equal to their integer conversion pass, so 3 and 3.0 are accepted and 3.5 is
    // not.
    if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
        fail(QStringLiteral("%1 needs an integer \"%2\"").arg(where, key));
    return value.toInteger();
}

std::optional<QString> optionalText(const QJsonObject &item, const QString &key)
{
    const QJsonValue value = item.value(key);
    // Absent, null and non-text values all give nothing, with no error.
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QJsonArray list(const QJsonObject &seed, const QString &key)
{
    const QJsonValue value = seed.value(key);
    // Only an absent key may stand for an empty list; null or any other non-array value fails.
    if (!value.isUndefined() && !value.isArray())
        fail(QStringLiteral("\"%1\" must be an array").arg(key));
    return value.toArray();
}

// An end date given as "endDate" (ISO 8601) or as "days" from now.
qint64 endOf(const QJsonObject &item, const QString &where)
{
    // "endDate" wins when both are present. An item with neither fails on the missing "days".
    if (item.contains(QStringLiteral("endDate"))) {
        const qint64 end = Clock::parseIso(requiredText(item, QStringLiteral("endDate"), where));
        // A negative result from the parser is taken as an unreadable date.
        if (end < 0)
            fail(where + QStringLiteral(" has a bad \"endDate\""));
        return end;
    }
    return Clock::now() + requiredInteger(item, QStringLiteral("days"), where) * day;
}

bool planExists(Database &db, const QString &id)
{
    return db.query("SELECT 1 FROM plans WHERE id = ?", id).next();
}

} // namespace

void SeedLoader::apply(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    // A top-level array parses without error but is still rejected here.
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        fail(QStringLiteral("not a JSON object (%1)").arg(error.errorString()));
    const QJsonObject seed = parsed.object();
    m_db.transact([&] {
        applyPlans(seed);
        applyServers(seed);
        applyPromoCodes(seed);
        applyAccounts(seed);
        applyBotSubscriptions(seed);
        return true;
    });
}

void SeedLoader::applyPlans(const QJsonObject &seed)
{
    // Position follows seed order from 0 and is stored so that listings keep it. If the trial plan
    // is added, it takes the next position.
    int position = 0;
    for (const QJsonValue &value : list(seed, QStringLiteral("plans"))) {
        const QJsonObject plan = value.toObject();
        const QString where = QStringLiteral("plan %1").arg(position);
        const QJsonValue price = plan.value(QStringLiteral("price"));
        if (!price.isDouble())
            fail(where + QStringLiteral(" needs a number \"price\""));
        // Upserting by id keeps rows that refer to a plan id valid across restarts. A missing
        // devicesLimit falls back to UserStore::defaultDevicesLimit, and a missing listed falls
        // back to true.
        m_db.run("INSERT INTO plans (id, name, price, duration_days, devices_limit, listed, "
                 "position) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
                 "name = excluded.name, price = excluded.price, "
                 "duration_days = excluded.duration_days, devices_limit = excluded.devices_limit, "
                 "listed = excluded.listed, position = excluded.position",
                 requiredText(plan, QStringLiteral("id"), where),
                 requiredText(plan, QStringLiteral("name"), where), price.toDouble(),
                 requiredInteger(plan, QStringLiteral("durationDays"), where),
                 plan.value(QStringLiteral("devicesLimit")).toInteger(UserStore::defaultDevicesLimit),
                 plan.value(QStringLiteral("listed")).toBool(true) ? 1 : 0, position);
        ++position;
    }
    // Every new account starts on the trial, so there always is one.
    if (!m_db.query("SELECT 1 FROM plans WHERE name = ?", UserStore::trialPlanName).next()) {
        m_db.run("INSERT INTO plans (id, name, price, duration_days, devices_limit, listed, "
                 "position) VALUES ('trial', ?, 0, 3, ?, 0, ?)",
                 UserStore::trialPlanName, UserStore::defaultDevicesLimit, position);
    }
}

void SeedLoader::applyServers(const QJsonObject &seed)
{
    const QJsonArray servers = list(seed, QStringLiteral("servers"));
    // An absent or empty list keeps the servers already stored; any other list replaces them all.
    if (servers.isEmpty())
        return;
    m_db.run("DELETE FROM servers");
    int position = 0;
    for (const QJsonValue &value : servers) {
        const QJsonObject server = value.toObject();
        const QString where = QStringLiteral("server %1").arg(position);
        const QString protocol = requiredText(server, QStringLiteral("protocol"), where);
        if (protocol != QLatin1String("vless") && protocol != QLatin1String("hysteria2"))
            fail(where + QStringLiteral(" has an unknown protocol"));
        const qint64 port = requiredInteger(server, QStringLiteral("port"), where);
        // Port 0 is accepted.
        if (port < 0 || port > 65535)
            fail(where + QStringLiteral(" has a bad port"));
        const QJsonValue ping = server.value(QStringLiteral("pingMs"));
        m_db.run("INSERT INTO servers (id, position, name, country, country_code, city, ip, port, "
                 "protocol, ping_ms, server_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 requiredText(server, QStringLiteral("id"), where), position,
                 requiredText(server, QStringLiteral("name"), where),
                 requiredText(server, QStringLiteral("country"), where),
                 requiredText(server, QStringLiteral("countryCode"), where),
                 requiredText(server, QStringLiteral("city"), where),
                 requiredText(server, QStringLiteral("ip"), where), port, protocol,
                 ping.isDouble() ? std::optional<qint64>(ping.toInteger()) : std::nullopt,
                 optionalText(server, QStringLiteral("serverName"))
                     .value_or(QStringLiteral("www.example.com")));
        ++position;
    }
}

void SeedLoader::applyPromoCodes(const QJsonObject &seed)
{
    for (const QJsonValue &value : list(seed, QStringLiteral("promoCodes"))) {
        const QJsonObject promo = value.toObject();
        const QString where = QStringLiteral("promo code");
        const auto plan = optionalText(promo, QStringLiteral("plan"));
        // The plan must already exist, which holds for seeded plans because applyPlans runs first.
        if (plan && !planExists(m_db, *plan))
            fail(where + QStringLiteral(" names an unknown plan ") + *plan);
        const QJsonValue maxUses = promo.value(QStringLiteral("maxUses"));
        // The code is stored trimmed and uppercased, the same form PromoCodes::apply looks up. A
        // non-numeric maxUses becomes NULL, which means no limit.
        m_db.run("INSERT INTO promo_codes (code, days, plan_id, max_uses) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (code) DO UPDATE SET days = excluded.days, "
                 "plan_id = excluded.plan_id, max_uses = excluded.max_uses",
                 requiredText(promo, QStringLiteral("code"), where).trimmed().toUpper(),
                 requiredInteger(promo, QStringLiteral("days"), where), plan,
                 maxUses.isDouble() ? std::optional<qint64>(maxUses.toInteger()) : std::nullopt);
    }
}

void SeedLoader::applyAccounts(const QJsonObject &seed)
{
    UserStore users(m_db);
    for (const QJsonValue &value : list(seed, QStringLiteral("accounts"))) {
        const QJsonObject account = value.toObject();
        // The email is normalized before the lookup, so the existence check and the new row use
        // the same form.
        const QString email = normalizedEmail(
            requiredText(account, QStringLiteral("email"), QStringLiteral("account")));
        const QString where = QStringLiteral("account ") + email;
        // An existing account is skipped whole rather than updated, so restarts keep the passwords
        // and subscriptions users changed.
        if (users.idByEmail(email))
            continue;
        NewUser user;
        user.email = email;
        user.name = optionalText(account, QStringLiteral("name"));
        user.telegramId = optionalText(account, QStringLiteral("telegramId"));
        // Seeded accounts count as verified. Without "password", the account gets no password
        // hash.
        user.emailVerified = true;
        if (const auto password = optionalText(account, QStringLiteral("password")))
            user.passwordHash = Crypto::hashPassword(*password, m_options.passwordIterations);
        const QString id = users.create(user);
        const QJsonValue plan = account.value(QStringLiteral("plan"));
        // An explicit null deletes the new account's subscription rows. An absent plan, or one
        // that is neither null nor text, leaves the subscriptions table untouched for this
        // account.
        if (plan.isNull()) {
            m_db.run("DELETE FROM subscriptions WHERE user_id = ?", id);
        } else if (plan.isString()) {
            if (!planExists(m_db, plan.toString()))
                fail(where + QStringLiteral(" names an unknown plan"));
            users.setSubscription(id, plan.toString(), endOf(account, where));
        }
    }
}

void SeedLoader::applyBotSubscriptions(const QJsonObject &seed)
{
    for (const QJsonValue &value : list(seed, QStringLiteral("botSubscriptions"))) {
        const QJsonObject bot = value.toObject();
        const QString where = QStringLiteral("bot subscription");
        // Unlike promo codes, a plan is required here.
        const QString plan = requiredText(bot, QStringLiteral("plan"), where);
        if (!planExists(m_db, plan))
            fail(where + QStringLiteral(" names an unknown plan"));
        // A row that clashes with an existing one is skipped, which keeps its stored end across
        // restarts.
        m_db.run("INSERT OR IGNORE INTO bot_subscriptions (telegram_id, plan_id, end_at) "
                 "VALUES (?, ?, ?)",
                 requiredText(bot, QStringLiteral("telegramId"), where), plan, endOf(bot, where));
    }
}

} // namespace velmoran::backend
