#pragma once

#include "unique_fd.h"

#include <string>

namespace velmoran {

// Tells whether a network interface exists and is up, and wakes the event loop when any link
// changes (rtnetlink's link group). Subscribing comes first and every wake-up re-reads the
// interface's state, so a change between the two is never missed.
class LinkWatcher final {
public:
    explicit LinkWatcher(std::string interfaceName);

    // False with errno set when the netlink subscription could not be made.
    [[nodiscard]] bool open();
    // The descriptor to poll for input.
    [[nodiscard]] int fd() const { return m_netlink.get(); }
    // Empties the socket after poll said it is readable (an overrun is fine: state is re-read).
    void drain() const;
    [[nodiscard]] bool up() const;
    [[nodiscard]] bool exists() const;
    [[nodiscard]] const std::string &interfaceName() const { return m_interfaceName; }

private:
    // The interface's flags, or -1 when there is no such interface.
    [[nodiscard]] int flags() const;

    std::string m_interfaceName;
    UniqueFd m_netlink;
    UniqueFd m_query;
};

} // namespace velmoran
