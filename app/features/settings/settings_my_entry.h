#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmoran {

// One entry of the user's own exclusion list: a site ("domain") or an application ("app").
class SettingsMyEntry final {
    Q_GADGET
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString domain READ domain CONSTANT)
    Q_PROPERTY(QString packageName READ packageNameOrEmpty CONSTANT)
    Q_PROPERTY(QString type READ type CONSTANT)

public:
    static inline const QString domainType = QStringLiteral("domain");
    static inline const QString appType = QStringLiteral("app");

    SettingsMyEntry() = default;
    SettingsMyEntry(QString name, QString domain, std::optional<QString> packageName, QString type)
        : m_name(std::move(name)), m_domain(std::move(domain)),
          m_packageName(std::move(packageName)), m_type(std::move(type)) {}

    [[nodiscard]] static SettingsMyEntry site(const QString &name, const QString &domain);
    [[nodiscard]] static SettingsMyEntry app(const QString &name, const QString &packageName);

    // Missing "name" or "domain" read as empty, a missing "type" as "domain"; members of
    // another kind count as missing.
    [[nodiscard]] static SettingsMyEntry fromJson(const QVariantMap &json);
    // The stored text: compact JSON with "name", "domain", "packageName" (only when present)
    // and "type", in this order.
    [[nodiscard]] QString toJsonText() const;

    [[nodiscard]] const QString &name() const noexcept { return m_name; }
    [[nodiscard]] const QString &domain() const noexcept { return m_domain; }
    [[nodiscard]] const std::optional<QString> &packageName() const noexcept { return m_packageName; }
    [[nodiscard]] const QString &type() const noexcept { return m_type; }
    [[nodiscard]] bool isApp() const { return m_type == appType; }

    friend bool operator==(const SettingsMyEntry &, const SettingsMyEntry &) = default;

private:
    [[nodiscard]] QString packageNameOrEmpty() const { return m_packageName.value_or(QString()); }

    QString m_name;
    QString m_domain;
    std::optional<QString> m_packageName;
    QString m_type = domainType;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::SettingsMyEntry)
