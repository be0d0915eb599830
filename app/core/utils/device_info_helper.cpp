/*
 * Resolves the computer name through a getter for the device-information plug-in. When no getter
 * is given, it uses the plug-in in the current registry. When nothing usable comes back, it falls
 * back to the fixed unknown-device text.
 */
#include "core/utils/device_info_helper.h"

#include "core/platform/device_info.h"
#include "core/platform/plugin_registry.h"

namespace velmoran {
namespace {

const DeviceInfo *registeredFacility() {
    // No registry, or no plug-in under that name, gives null.
    const PluginRegistry *registry = PluginRegistry::current();
    return registry == nullptr
               ? nullptr
               : registry->find<DeviceInfo>(QString::fromLatin1(DeviceInfo::pluginName));
}

} // namespace

DeviceInfoHelper::DeviceInfoHelper(FacilityGetter facility) : m_facility(std::move(facility)) {
    if (!m_facility) {
        m_facility = registeredFacility;
    }
}

QString DeviceInfoHelper::getDeviceName() const {
    const DeviceInfo *facility = m_facility();
    // Trimming first makes a blank name such as "  " fall back too.
    const QString name = facility == nullptr ? QString() : facility->computerName().trimmed();
    return name.isEmpty() ? QString::fromLatin1(unknownDevice) : name;
}

} // namespace velmoran
