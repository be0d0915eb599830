/*
 * Decodes the account's subscription from JSON; isActive, endDate, planName and daysLeft are
 * required, and the first bad member fails the whole result.
 */
#include "core/models/subscription.h"

#include "core/models/json_fields.h"

namespace velmoran {

Result<Subscription> Subscription::fromJson(const QVariantMap &json) {
    JsonFields fields(json);
    Subscription subscription;
    subscription.m_isActive = fields.requiredFlag(QStringLiteral("isActive"));
    subscription.m_endDate = fields.requiredDateTime(QStringLiteral("endDate"));
    subscription.m_planName = fields.requiredText(QStringLiteral("planName"));
    subscription.m_daysLeft = fields.requiredInteger(QStringLiteral("daysLeft"));
    // An absent devicesLimit falls back to 5, the same as the field's default.
    subscription.m_devicesLimit = fields.integerOr(QStringLiteral("devicesLimit"), 5);
    if (fields.error()) {
        return *fields.error();
    }
    return subscription;
}

} // namespace velmoran
