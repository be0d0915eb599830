/*
 * Value type for one server location, built by fromJson and read through Q_GADGET properties; the
 * optional members are flattened for those properties into empty texts or an invalid QVariant.
 */
#pragma once

#include "core/utils/result.h"

#include <QVariantMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace velmoran {

// One server location the tunnel can use.
class Server final {
    // Optional members cannot be properties directly, so ip, port and protocol are read through
    // the private flattening getters below.
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString country READ country CONSTANT)
    Q_PROPERTY(QString countryCode READ countryCode CONSTANT)
    Q_PROPERTY(QString city READ city CONSTANT)
    Q_PROPERTY(QString ip READ ipOrEmpty CONSTANT)
    Q_PROPERTY(QVariant port READ portVariant CONSTANT)
    Q_PROPERTY(QString protocol READ protocolOrEmpty CONSTANT)
    Q_PROPERTY(bool isHysteria2 READ isHysteria2 CONSTANT)
    Q_PROPERTY(QString flagEmoji READ flagEmoji CONSTANT)

public:
    Server() = default;

    // Returns the first member error; no partly filled Server is returned.
    [[nodiscard]] static Result<Server> fromJson(const QVariantMap &json);

    [[nodiscard]] const QString &id() const noexcept { return m_id; }
    [[nodiscard]] const QString &name() const noexcept { return m_name; }
    [[nodiscard]] const QString &country() const noexcept { return m_country; }
    [[nodiscard]] const QString &countryCode() const noexcept { return m_countryCode; }
    [[nodiscard]] const QString &city() const noexcept { return m_city; }
    [[nodiscard]] const std::optional<QString> &ip() const noexcept { return m_ip; }
    [[nodiscard]] std::optional<qint64> port() const noexcept { return m_port; }
    [[nodiscard]] std::optional<qint64> pingMs() const noexcept { return m_pingMs; }
    [[nodiscard]] bool isReachable() const noexcept { return m_isReachable; }
    [[nodiscard]] const std::optional<QString> &protocol() const noexcept { return m_protocol; }

    [[nodiscard]] bool isHysteria2() const;
    // The country code turned into regional-indicator symbols, one per UTF-16 code unit.
    [[nodiscard]] QString flagEmoji() const;

private:
    // An absent ip reads as an empty text, the same as a present empty one.
    [[nodiscard]] QString ipOrEmpty() const { return m_ip.value_or(QString()); }
    [[nodiscard]] QString protocolOrEmpty() const { return m_protocol.value_or(QString()); }
    // An absent port gives an invalid QVariant rather than 0, so a reader can tell it from a real
    // port value.
    [[nodiscard]] QVariant portVariant() const { return m_port ? QVariant(*m_port) : QVariant(); }

    QString m_id;
    QString m_name;
    QString m_country;
    QString m_countryCode;
    QString m_city;
    std::optional<QString> m_ip;
    std::optional<qint64> m_port;
    // pingMs has no property and can be read only from C++.
    std::optional<qint64> m_pingMs;
    // Defaults to reachable, matching the fallback used in fromJson.
    bool m_isReachable = true;
    std::optional<QString> m_protocol;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::Server)
