#include "tunnel_log.h"

#include "container_files.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {

namespace {

constexpr std::string_view kLogName = "tunnel.log";
// The log is appended to across runs; past this size a new run starts it afresh.
constexpr off_t kLogLimit = 1 << 20;

} // namespace

TunnelLog::TunnelLog(const ContainerFiles &container) : m_fd(container.openForAppend(kLogName)) {
    struct stat info {};
    if (m_fd.valid() && ::fstat(m_fd.get(), &info) == 0 && info.st_size > kLogLimit) {
        [[maybe_unused]] const int ignored = ::ftruncate(m_fd.get(), 0);
    }
}

void TunnelLog::line(std::string_view text) const {
    std::string out = "velmoran-packet-tunnel: ";
    out.append(text);
    out.push_back('\n');
    // One write per line, so lines from the extension and the engine never interleave.
    if (m_fd.valid()) {
        [[maybe_unused]] const ssize_t logged = ::write(m_fd.get(), out.data(), out.size());
    }
    [[maybe_unused]] const ssize_t printed = ::write(STDERR_FILENO, out.data(), out.size());
}

} // namespace velmoran
