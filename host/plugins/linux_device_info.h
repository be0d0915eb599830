#pragma once

#include "core/platform/device_info.h"
#include "core/utils/device_info_helper.h"

namespace velmoran {

// PRETTY_HOSTNAME from /etc/machine-info, else the host name, else "Unknown Device".
class LinuxDeviceInfo final : public DeviceInfo {
public:
    [[nodiscard]] QString computerName() const override { return m_helper.getDeviceName(); }

private:
    DeviceInfoHelper m_helper;
};

} // namespace velmoran
