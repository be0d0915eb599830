#pragma once

#include <QString>

#include <optional>

namespace velmoran {

// The directory that the host shares with the tunnel extension.
class ContainerDirectory final {
public:
    static constexpr const char *groupName = "group.com.velmoran.velmoran";

    // $XDG_DATA_HOME/velmoran/<group>, whether it exists or not.
    [[nodiscard]] static QString path();
    // The same, created with mode 0700; no value when it cannot be made.
    [[nodiscard]] static std::optional<QString> ensure();
};

} // namespace velmoran
