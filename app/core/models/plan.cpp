/*
 * Builds a Plan from one decoded JSON object, reading every member through JsonFields and
 * returning the first reader error instead of a partly filled plan.
 */
#include "core/models/plan.h"

#include "core/models/json_fields.h"

namespace velmoran {

Result<Plan> Plan::fromJson(const QVariantMap &json) {
    JsonFields fields(json);
    Plan plan;
    plan.m_id = fields.requiredText(QStringLiteral("id"));
    plan.m_name = fields.requiredText(QStringLiteral("name"));
    plan.m_price = fields.requiredDecimal(QStringLiteral("price"));
    plan.m_durationDays = fields.requiredInteger(QStringLiteral("durationDays"));
    if (fields.error()) {
        return *fields.error();
    }
    return plan;
}

} // namespace velmoran
