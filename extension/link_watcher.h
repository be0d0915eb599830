#pragma once

#include "unique_fd.h"

#include <string>

namespace velmoran {

// Tells whether a network interface exists and is up, and wakes the event loop when any link
// changes (rtnetlink's link group). Subscribing comes first and every wake-up re-reads the
// interface's state, so a change between the two is never missed.
//
// With `awaitRoutes` it also wakes on route and rule changes, and tells whether the system sends
// traffic into the interface: the engine brings its interface up before it sets the routes and
// rules that lead there, and until then traffic still goes around the tunnel.
class LinkWatcher final {
public:
    LinkWatcher(std::string interfaceName, bool awaitRoutes);

    // False with errno set when the netlink subscription could not be made.
    [[nodiscard]] bool open();
    // The descriptor to poll for input.
    [[nodiscard]] int fd() const { return m_netlink.get(); }
    // Empties the socket after poll said it is readable (an overrun is fine: state is re-read).
    void drain() const;
    [[nodiscard]] bool up() const;
    [[nodiscard]] bool exists() const;
    // True when a packet to an address outside every local network would leave through the
    // interface (asked of the kernel's routing; nothing is sent). Always true without awaitRoutes.
    [[nodiscard]] bool routed() const;
    [[nodiscard]] const std::string &interfaceName() const { return m_interfaceName; }

private:
    // The interface's flags, or -1 when there is no such interface.
    [[nodiscard]] int flags() const;

    std::string m_interfaceName;
    bool m_awaitRoutes = false;
    UniqueFd m_netlink;
    UniqueFd m_query;
};

} // namespace velmoran
