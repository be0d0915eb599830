/*
 * Builds a Device from a decoded JSON object, reading every field through one JsonFields so the
 * first missing or mistyped field becomes the returned error.
 */
#include "core/models/device.h"

#include "core/models/json_fields.h"

namespace velmoran {

Result<Device> Device::fromJson(const QVariantMap &json) {
    JsonFields fields(json);
    Device device;
    device.m_id = fields.requiredText(QStringLiteral("id"));
    device.m_name = fields.requiredText(QStringLiteral("name"));
    device.m_platform = fields.requiredText(QStringLiteral("platform"));
    // An absent or null deviceId leaves the field empty without an error.
    device.m_deviceId = fields.textOr(QStringLiteral("deviceId"), QString());
    device.m_lastSeen = fields.requiredDateTime(QStringLiteral("lastSeen"));
    if (fields.error()) {
        return *fields.error();
    }
    return device;
}

} // namespace velmoran
