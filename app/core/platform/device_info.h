#pragma once

#include <QString>

namespace velmoran {

// The computer's user-visible name.
class DeviceInfo {
public:
    static constexpr const char *pluginName = "device_info";

    virtual ~DeviceInfo() = default;
    // Never empty: "Unknown Device" when nothing usable is found.
    [[nodiscard]] virtual QString computerName() const = 0;
};

} // namespace velmoran
