/*
 * Read-only value type for the signed-in account, built by fromJson and exposed as Q_GADGET
 * properties, with the optional name and telegramId flattened to empty texts.
 */
#pragma once

#include "core/utils/result.h"

#include <QVariantMap>
#include <QMetaType>
#include <QString>

#include <optional>

namespace velmoran {

// The signed-in account.
class User final {
    // The email property gives the raw address; displayEmail gives the one meant for showing,
    // empty for placeholder addresses.
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString name READ nameOrEmpty CONSTANT)
    Q_PROPERTY(QString vlessUuid READ vlessUuid CONSTANT)
    Q_PROPERTY(QString telegramId READ telegramIdOrEmpty CONSTANT)
    Q_PROPERTY(bool emailVerified READ emailVerified CONSTANT)
    Q_PROPERTY(QString displayEmail READ displayEmail CONSTANT)

public:
    User() = default;

    [[nodiscard]] static Result<User> fromJson(const QVariantMap &json);

    [[nodiscard]] const QString &id() const noexcept { return m_id; }
    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    [[nodiscard]] const std::optional<QString> &name() const noexcept { return m_name; }
    [[nodiscard]] const QString &vlessUuid() const noexcept { return m_vlessUuid; }
    [[nodiscard]] const std::optional<QString> &telegramId() const noexcept { return m_telegramId; }
    [[nodiscard]] bool emailVerified() const noexcept { return m_emailVerified; }

    // The address to show: empty for the service's placeholder addresses.
    [[nodiscard]] QString displayEmail() const;
    // Takes the domain explicitly, so the check can run without consulting the current deployment.
    [[nodiscard]] QString displayEmail(const QString &placeholderDomain) const;

private:
    // An absent name and a present empty one both read as an empty text through the property.
    [[nodiscard]] QString nameOrEmpty() const { return m_name.value_or(QString()); }
    [[nodiscard]] QString telegramIdOrEmpty() const { return m_telegramId.value_or(QString()); }

    QString m_id;
    QString m_email;
    std::optional<QString> m_name;
    // Required by fromJson, unlike name and telegramId.
    QString m_vlessUuid;
    std::optional<QString> m_telegramId;
    bool m_emailVerified = false;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::User)
