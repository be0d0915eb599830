/*
 * Gives TCP probes somewhere to connect. open() binds one listening socket for each non-hysteria2
 * server, falling back to a free port. start() launches one thread that polls every listener plus
 * the read end of a wake pipe, accepting and immediately closing each connection. open() must come
 * before start(), because the poll set is built once from m_sockets. The destructor writes to the
 * pipe to end the loop, joins the thread, then closes everything.
 */
#include "server_listeners.h"

#include "log.h"
#include "server_catalog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmoran::backend {

namespace {

// A listening socket at ip:port (port 0: any free one); returns the socket and its port.
std::pair<int, int> listenAt(const QString &ip, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    if (inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1)
        return {-1, 0};
    // Non-blocking, so the poll loop cannot block in accept4 when a pending connection vanished
    // between poll and accept.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, 0};
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(fd, 64) != 0) {
        close(fd);
        return {-1, 0};
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return {fd, ntohs(address.sin_port)};
}

} // namespace

// Joining happens only if start() made a thread; the pipe byte wakes poll at slot 0, and sockets
// close after the join, so the loop never polls a closed descriptor.
ServerListeners::~ServerListeners()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : m_sockets)
        close(fd);
    for (int fd : m_wake) {
        if (fd >= 0)
            close(fd);
    }
}

std::vector<std::pair<QString, int>> ServerListeners::open(const std::vector<ServerRow> &servers)
{
    std::vector<std::pair<QString, int>> bound;
    for (const ServerRow &server : servers) {
        if (server.protocol == QLatin1String("hysteria2"))
            continue; // a UDP protocol: nothing probes it over TCP
        auto [fd, port] = listenAt(server.ip, server.port);
        // If the server's own port is taken, the kernel picks one, and that port is what `bound`
        // reports.
        if (fd < 0)
            std::tie(fd, port) = listenAt(server.ip, 0);
        if (fd < 0) {
            Log::line(QStringLiteral("cannot listen for server %1 at %2").arg(server.id, server.ip));
            continue;
        }
        m_sockets.push_back(fd);
        bound.emplace_back(server.id, port);
    }
    return bound;
}

void ServerListeners::start()
{
    // With no sockets, or when the pipe cannot be made, no thread runs, and the destructor skips
    // the join.
    if (m_sockets.empty() || pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_thread = std::thread([this] { acceptLoop(); });
}

void ServerListeners::acceptLoop()
{
    std::vector<pollfd> polled;
    polled.push_back({m_wake[0], POLLIN, 0});
    for (int fd : m_sockets)
        polled.push_back({fd, POLLIN, 0});
    for (;;) {
        // A failed poll, such as one interrupted by a signal, simply retries.
        if (poll(polled.data(), polled.size(), -1) < 0)
            continue;
        // Any event on the wake pipe ends the loop, even when listeners are also ready.
        if (polled[0].revents != 0)
            return;
        for (size_t i = 1; i < polled.size(); ++i) {
            if ((polled[i].revents & POLLIN) == 0)
                continue;
            // The connection is closed at once, so a probe's connect succeeds and then sees the
            // close.
            const int client = accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                close(client);
        }
    }
}

} // namespace velmoran::backend
