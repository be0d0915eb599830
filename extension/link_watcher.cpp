/*
 * Watches one interface by name through two sockets. A nonblocking rtnetlink socket, subscribed to
 * link changes and, with awaitRoutes, to IPv4 route and rule changes, only wakes the poller. An
 * AF_INET datagram socket serves the SIOCGIFFLAGS queries. open has to succeed first, since flags
 * reads through m_query. Messages taken by drain are thrown away, and up, exists and routed ask
 * the kernel again on every call. routed opens its own blocking netlink socket each time and asks
 * which interface the route to a fixed probe address leaves by.
 */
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

namespace {

// A documentation address (TEST-NET-3): on no real network, so its route is the default one.
constexpr unsigned char kProbeDestination[4] = {203, 0, 113, 77};

} // namespace

LinkWatcher::LinkWatcher(std::string interfaceName, bool awaitRoutes)
    : m_interfaceName(std::move(interfaceName)), m_awaitRoutes(awaitRoutes) {}

bool LinkWatcher::open() {
    // Nonblocking, so drain reads until the socket is empty without stalling the event loop.
    m_netlink.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!m_netlink.valid()) {
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | (m_awaitRoutes ? RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_RULE : 0);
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
        // ENOBUFS means the kernel dropped messages after an overrun; reading on is fine because
        // callers re-read state anyway.
        if (got < 0 && (errno == EINTR || errno == ENOBUFS)) {
            continue;
        }
        // Stops on EAGAIN once the socket is empty, on any other error, or on a zero read.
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
    // Cast through unsigned short so flags with the top bit set stay positive and never look like
    // the -1 failure value.
    return static_cast<unsigned short>(request.ifr_flags);
}

bool LinkWatcher::up() const {
    const int current = flags();
    return current >= 0 && (current & IFF_UP) != 0;
}

bool LinkWatcher::exists() const { return flags() >= 0; }

bool LinkWatcher::routed() const {
    if (!m_awaitRoutes) {
        return true;
    }
    const unsigned int index = ::if_nametoindex(m_interfaceName.c_str());
    // A socket of its own, so this request's answer is not mixed with the subscribed notifications
    // on m_netlink.
    const UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (index == 0 || !socket.valid()) {
        return false;
    }
    struct {
        nlmsghdr header;
        rtmsg route;
        rtattr destinationHeader;
        unsigned char destination[4];
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.route.rtm_family = AF_INET;
    // A /32 destination asks for the route of that single address.
    request.route.rtm_dst_len = 32;
    request.destinationHeader.rta_len = RTA_LENGTH(sizeof request.destination);
    request.destinationHeader.rta_type = RTA_DST;
    std::memcpy(request.destination, kProbeDestination, sizeof request.destination);
    // A one-second receive timeout keeps a missing answer from blocking the caller without end.
    const timeval limit{1, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::send(socket.get(), &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
        return false;
    }
    alignas(nlmsghdr) char answer[4096];
    const ssize_t got = ::recv(socket.get(), answer, sizeof answer, 0);
    const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
    // Only the first message of the answer is read; an error message or a timeout gives false.
    if (got <= 0 || !NLMSG_OK(header, static_cast<unsigned int>(got)) || header->nlmsg_type != RTM_NEWROUTE) {
        return false; // no route at all, or an error answer
    }
    const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(header));
    int length = static_cast<int>(RTM_PAYLOAD(header));
    // The route's output interface attribute decides; an answer without one counts as not routed.
    for (const rtattr *attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF) {
            return *static_cast<const unsigned int *>(RTA_DATA(attribute)) == index;
        }
    }
    return false;
}

} // namespace velmoran
