/*
 * Read-only value type for the subscription, filled by fromJson and exposed as Q_GADGET
 * properties.
 */
#pragma once

#include "core/utils/result.h"

#include <QDateTime>
#include <QVariantMap>
#include <QMetaType>
#include <QString>

namespace velmoran {

// The account's subscription, sent next to the user.
class Subscription final {
    // Q_GADGET together with Q_DECLARE_METATYPE lets a Subscription travel inside a QVariant and
    // have its properties read by name.
    Q_GADGET
    Q_PROPERTY(bool isActive READ isActive CONSTANT)
    Q_PROPERTY(QDateTime endDate READ endDate CONSTANT)
    Q_PROPERTY(QString planName READ planName CONSTANT)
    Q_PROPERTY(qint64 daysLeft READ daysLeft CONSTANT)
    Q_PROPERTY(qint64 devicesLimit READ devicesLimit CONSTANT)

public:
    Subscription() = default;

    [[nodiscard]] static Result<Subscription> fromJson(const QVariantMap &json);

    [[nodiscard]] bool isActive() const noexcept { return m_isActive; }
    [[nodiscard]] const QDateTime &endDate() const noexcept { return m_endDate; }
    [[nodiscard]] const QString &planName() const noexcept { return m_planName; }
    [[nodiscard]] qint64 daysLeft() const noexcept { return m_daysLeft; }
    [[nodiscard]] qint64 devicesLimit() const noexcept { return m_devicesLimit; }

private:
    bool m_isActive = false;
    // An invalid QDateTime until fromJson fills it from endDate.
    QDateTime m_endDate;
    QString m_planName;
    qint64 m_daysLeft = 0;
    // Kept equal to the fallback in fromJson, so a default-built object and a decoded one without
    // devicesLimit agree.
    qint64 m_devicesLimit = 5;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::Subscription)
