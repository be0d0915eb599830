#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmoran::backend {

class Database;

// The account's subscription as stored: its plan and when it ends.
struct SubscriptionRow final {
    QString planId;
    QString planName;
    qint64 endAt = 0;
    int devicesLimit = 5;

    [[nodiscard]] bool isActive(qint64 now) const { return endAt > now; }
    // Every plan other than the trial counts as paid.
    [[nodiscard]] bool isPaid(qint64 now) const;
};

struct NewUser final {
    QString email;
    std::optional<QString> name;
    std::optional<QString> passwordHash;
    std::optional<QString> telegramId;
    bool emailVerified = false;
};

// Accounts and their subscriptions, and the JSON records the client reads from them.
class UserStore final {
public:
    static constexpr int defaultDevicesLimit = 5;
    static inline const QString trialPlanName = QStringLiteral("Free Trial");

    explicit UserStore(Database &db) : m_db(db) {}

    // Creates the account with a trial subscription; returns its id.
    [[nodiscard]] QString create(const NewUser &user);
    [[nodiscard]] std::optional<QString> idByEmail(const QString &email) const;
    [[nodiscard]] std::optional<QString> idByTelegram(const QString &telegramId) const;
    [[nodiscard]] std::optional<QString> passwordHash(const QString &userId) const;
    [[nodiscard]] QString vlessUuid(const QString &userId) const;
    [[nodiscard]] QStringList allVlessUuids() const;
    [[nodiscard]] std::optional<QString> telegramId(const QString &userId) const;

    void setEmail(const QString &userId, const QString &email);
    void setTelegramId(const QString &userId, const QString &telegramId);

    [[nodiscard]] std::optional<SubscriptionRow> subscription(const QString &userId) const;
    [[nodiscard]] int devicesLimit(const QString &userId) const;
    void setSubscription(const QString &userId, const QString &planId, qint64 endAt);

    [[nodiscard]] QJsonObject userJson(const QString &userId) const;
    [[nodiscard]] QJsonValue subscriptionJson(const QString &userId) const;
    // The profile record: the user's members plus "subscription".
    [[nodiscard]] QJsonObject profileJson(const QString &userId) const;
    // The sign-in result: "token", "user", "subscription".
    [[nodiscard]] QJsonObject signInResult(const QString &userId, const QString &token) const;

private:
    [[nodiscard]] QString trialPlanId() const;

    Database &m_db;
};

// E-mail addresses are compared without case and surrounding blanks.
[[nodiscard]] QString normalizedEmail(const QString &email);
[[nodiscard]] bool isValidEmail(const QString &email);

} // namespace velmoran::backend
