#pragma once

#include "unique_fd.h"

#include <string_view>

namespace velmoran {

class ContainerFiles;

// tunnel.log in the container: the engine's output and the extension's own lines. The extension's
// lines also go to its standard error. Nothing from the configuration is ever written here.
class TunnelLog final {
public:
    // Without a container (its directory is unknown or unusable) lines go to standard error only.
    TunnelLog() = default;
    explicit TunnelLog(const ContainerFiles &container);

    [[nodiscard]] bool open() const { return m_fd.valid(); }
    // The descriptor the engine's standard output and error are joined to.
    [[nodiscard]] int fd() const { return m_fd.get(); }

    void line(std::string_view text) const;

private:
    UniqueFd m_fd;
};

} // namespace velmoran
