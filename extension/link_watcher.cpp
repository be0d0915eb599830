#include "link_watcher.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmoran {

LinkWatcher::LinkWatcher(std::string interfaceName) : m_interfaceName(std::move(interfaceName)) {}

bool LinkWatcher::open() {
    m_netlink.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!m_netlink.valid()) {
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (::bind(m_netlink.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        return false;
    }
    m_query.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    return m_query.valid();
}

void LinkWatcher::drain() const {
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::recv(m_netlink.get(), buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == ENOBUFS)) {
            continue;
        }
        if (got <= 0) {
            return;
        }
    }
}

int LinkWatcher::flags() const {
    ifreq request{};
    std::memcpy(request.ifr_name, m_interfaceName.c_str(), m_interfaceName.size());
    if (::ioctl(m_query.get(), SIOCGIFFLAGS, &request) != 0) {
        return -1;
    }
    return static_cast<unsigned short>(request.ifr_flags);
}

bool LinkWatcher::up() const {
    const int current = flags();
    return current >= 0 && (current & IFF_UP) != 0;
}

bool LinkWatcher::exists() const { return flags() >= 0; }

} // namespace velmoran
