#pragma once

#include "unique_fd.h"

namespace velmoran {

// SIGTERM, SIGINT and SIGCHLD as readable events on a descriptor (signalfd), so the one poll()
// loop sees them; the signals are blocked for normal delivery.
class SignalChannel final {
public:
    struct Pending {
        bool stop = false;
        bool child = false;
    };

    // False with errno set on failure.
    [[nodiscard]] bool open();
    [[nodiscard]] int fd() const { return m_fd.get(); }
    // Reads everything queued.
    [[nodiscard]] Pending take() const;

private:
    UniqueFd m_fd;
};

} // namespace velmoran
