/*
 * Writes the extension's pid and its status word into files in the container, and logs each word
 * and every failed write; the container and log are held by reference, so both must outlive the
 * reporter.
 */
#include "status_reporter.h"

#include "container_files.h"
#include "tunnel_log.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace velmoran {

namespace {

constexpr std::string_view kPidName = "tunnel.pid";
constexpr std::string_view kStatusName = "tunnel.status";

} // namespace

StatusReporter::StatusReporter(const ContainerFiles &container, const TunnelLog &log)
    : m_container(container), m_log(log) {}

void StatusReporter::announcePid() const {
    if (!m_container.replace(kPidName, std::to_string(::getpid()) + "\n")) {
        m_log.line(std::string("cannot write tunnel.pid: ") + std::strerror(errno));
    }
}

void StatusReporter::withdrawPid() const { m_container.remove(kPidName); }

void StatusReporter::report(std::string_view word) const {
    m_log.line("status " + std::string(word));
    // The word is logged before the file is written, so the log keeps it even when the write
    // fails.
    if (!m_container.replace(kStatusName, std::string(word) + "\n")) {
        m_log.line(std::string("cannot write tunnel.status: ") + std::strerror(errno));
    }
}

} // namespace velmoran
