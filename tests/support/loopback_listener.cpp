#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmoran::testing {
namespace {

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

} // namespace

LoopbackListener::LoopbackListener(Kind kind, quint16 port) {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = loopback(port);
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        return;
    }
    // Reads back the port the kernel chose when port was 0.
    port = boundPort(m_socket);
    if (kind == Kind::Refusing) {
        m_port = port;
        return;
    }
    // Backlog 0 holds one connection; once it is queued, the kernel drops further handshakes.
    if (::listen(m_socket, kind == Kind::FullQueue ? 0 : 4096) != 0) {
        return;
    }
    if (kind == Kind::FullQueue) {
        m_queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = loopback(port);
        // A failed connect returns before m_port is set, so the listener stays invalid; m_queued
        // is still closed by the destructor.
        if (::connect(m_queued, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
            return;
        }
    } else {
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    m_port = port;
}

LoopbackListener::~LoopbackListener() {
    // The acceptor polls in 50 ms slices and checks m_stopping between them, so the join waits at
    // most about one slice.
    m_stopping = true;
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    if (m_queued >= 0) {
        ::close(m_queued);
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

void LoopbackListener::acceptLoop() {
    while (!m_stopping) {
        pollfd watched{m_socket, POLLIN, 0};
        if (::poll(&watched, 1, 50) > 0) {
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ::close(client);
            }
        }
    }
}

} // namespace velmoran::testing
