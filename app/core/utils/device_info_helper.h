#pragma once

#include <QString>

#include <functional>

namespace velmoran {

class DeviceInfo;

// The computer's user-visible name, as the host's device-information plug-in reports it.
class DeviceInfoHelper final {
public:
    using FacilityGetter = std::function<const DeviceInfo *()>;

    static constexpr const char *unknownDevice = "Unknown Device";

    // Without a getter: the plug-in the host registered.
    explicit DeviceInfoHelper(FacilityGetter facility = {});

    // Asked afresh on every call; never fails: no plug-in, or an empty answer, gives
    // "Unknown Device".
    [[nodiscard]] QString getDeviceName() const;

private:
    FacilityGetter m_facility;
};

} // namespace velmoran
