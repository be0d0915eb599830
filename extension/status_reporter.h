#pragma once

#include <string_view>

namespace velmoran {

class ContainerFiles;
class TunnelLog;

// What the host reads: the extension's pid in tunnel.pid while it lives, and one word in
// tunnel.status. Each word is also logged, so tunnel.log tells the whole sequence afterwards.
class StatusReporter final {
public:
    StatusReporter(const ContainerFiles &container, const TunnelLog &log);

    void announcePid() const;
    void withdrawPid() const;
    void report(std::string_view word) const;

private:
    const ContainerFiles &m_container;
    const TunnelLog &m_log;
};

} // namespace velmoran
