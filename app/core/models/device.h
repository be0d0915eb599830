/*
 * Declares an immutable value type for one account device, exposed to Qt's meta-object system as a
 * gadget with read-only properties and registered as a metatype so it can be held in a QVariant.
 * Instances come from fromJson; the default constructor leaves every field empty and the date
 * invalid.
 */
#pragma once

#include "core/utils/result.h"

#include <QDateTime>
#include <QVariantMap>
#include <QMetaType>
#include <QString>

namespace velmoran {

// One device registered to the account.
class Device final {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString platform READ platform CONSTANT)
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)
    Q_PROPERTY(QDateTime lastSeen READ lastSeen CONSTANT)

public:
    Device() = default;

    [[nodiscard]] static Result<Device> fromJson(const QVariantMap &json);

    [[nodiscard]] const QString &id() const noexcept { return m_id; }
    [[nodiscard]] const QString &name() const noexcept { return m_name; }
    [[nodiscard]] const QString &platform() const noexcept { return m_platform; }
    [[nodiscard]] const QString &deviceId() const noexcept { return m_deviceId; }
    [[nodiscard]] const QDateTime &lastSeen() const noexcept { return m_lastSeen; }

private:
    QString m_id;
    QString m_name;
    QString m_platform;
    QString m_deviceId;
    QDateTime m_lastSeen;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::Device)
