/*
 * Read-only value type for a subscription plan, filled only through fromJson and exposed to Qt's
 * meta-object system as constant properties.
 */
#pragma once

#include "core/utils/result.h"

#include <QVariantMap>
#include <QMetaType>
#include <QString>

namespace velmoran {

// One purchasable subscription plan.
class Plan final {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(double price READ price CONSTANT)
    Q_PROPERTY(qint64 durationDays READ durationDays CONSTANT)

public:
    Plan() = default;

    // Fails when id, name, price or durationDays is absent or of the wrong kind; price may arrive
    // as a number or as decimal text.
    [[nodiscard]] static Result<Plan> fromJson(const QVariantMap &json);

    [[nodiscard]] const QString &id() const noexcept { return m_id; }
    [[nodiscard]] const QString &name() const noexcept { return m_name; }
    [[nodiscard]] double price() const noexcept { return m_price; }
    [[nodiscard]] qint64 durationDays() const noexcept { return m_durationDays; }

private:
    QString m_id;
    QString m_name;
    double m_price = 0.0;
    qint64 m_durationDays = 0;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::Plan)
