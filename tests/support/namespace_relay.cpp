/*
 * Listens on a loopback port in one namespace and, for each accepted connection, connects to the
 * same loopback port in the other namespace and copies bytes both ways on a thread of its own. The
 * accept thread and every connection thread watch one self-pipe. The destructor sets m_stopping
 * and writes one byte to wake them, then joins the acceptor before the connection threads, so
 * m_connections gets no new thread while it is walked.
 */
#include "namespace_relay.h"

#include "network_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmoran::tests {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Copies what one side has to the other; false when the connection is over.
bool pass(int from, int to)
{
    char buffer[16384];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got <= 0)
        return false;
    // send may take only part of the buffer; the loop sends the rest so no bytes are lost or
    // reordered.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t now = ::send(to, buffer + sent, size_t(got - sent), MSG_NOSIGNAL);
        if (now <= 0)
            return false;
        sent += now;
    }
    return true;
}

} // namespace

NamespaceRelay::NamespaceRelay(const NetworkNamespace &from, const NetworkNamespace &to, int port)
    : m_to(to), m_port(port)
{
    const NamespaceScope scope(from);
    const int fd = scope.entered() ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    const sockaddr_in address = loopback(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 64) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_socket = fd;
    m_acceptor = std::thread([this] { accept(); });
}

NamespaceRelay::~NamespaceRelay()
{
    m_stopping = true;
    if (m_acceptor.joinable()) {
        (void)!::write(m_wake[1], "x", 1);
        m_acceptor.join();
    }
    for (std::thread &connection : m_connections)
        connection.join();
    for (int fd : {m_socket, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void NamespaceRelay::accept()
{
    pollfd watched[2] = {{m_wake[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
    // Ends when poll fails or the wake pipe becomes readable.
    while (::poll(watched, 2, -1) >= 0 && watched[0].revents == 0) {
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            m_connections.emplace_back([this, client] { carry(client); });
    }
}

void NamespaceRelay::carry(int client)
{
    int server = -1;
    {
        // Only the socket call runs inside m_to; connect happens after the thread is back, and
        // still reaches m_to's loopback because a socket keeps the namespace it was created in.
        const NamespaceScope scope(m_to);
        if (scope.entered())
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    const sockaddr_in address = loopback(m_port);
    if (server >= 0
        && ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        pollfd ends[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The 500 ms timeout lets the loop see m_stopping; the wake byte is never read, so once
        // written it stays readable and stops every connection thread. Either side closing ends
        // both.
        while (!m_stopping && ::poll(ends, 3, 500) >= 0 && ends[2].revents == 0) {
            if ((ends[0].revents != 0 && !pass(client, server))
                || (ends[1].revents != 0 && !pass(server, client)))
                break;
        }
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}

} // namespace velmoran::tests
