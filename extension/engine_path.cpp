/*
 * Chooses the engine's path: the build-time one, unless secure_getenv yields a nonempty
 * VELMORAN_TUNNEL_ENGINE. problem explains in one line why that path cannot be started: it is not
 * absolute, it is missing, or it is not an executable regular file.
 */
#include "engine_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VELMORAN_TUNNEL_ENGINE
#error "VELMORAN_TUNNEL_ENGINE (the engine's absolute path) must be defined at build time"
#endif

namespace velmoran {

EnginePath EnginePath::resolve() {
    EnginePath engine;
    engine.m_path = VELMORAN_TUNNEL_ENGINE;
    // secure_getenv answers null under file capabilities or set-id (AT_SECURE).
    if (const char *override = ::secure_getenv("VELMORAN_TUNNEL_ENGINE"); override && *override) {
        engine.m_path = override;
        engine.m_fromEnvironment = true;
    }
    return engine;
}

std::string EnginePath::problem() const {
    if (m_path.empty() || m_path.front() != '/') {
        return "the tunnel engine path " + m_path + " is not absolute";
    }
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0) {
        return "the tunnel engine " + m_path + " is missing: " + std::strerror(errno);
    }
    // stat follows symbolic links, so a link to an executable regular file passes; access checks
    // execute permission with the real IDs.
    if (!S_ISREG(info.st_mode) || ::access(m_path.c_str(), X_OK) != 0) {
        return "the tunnel engine " + m_path + " is not an executable file";
    }
    return {};
}

} // namespace velmoran
