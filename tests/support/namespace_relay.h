#pragma once

#include <atomic>
#include <list>
#include <thread>

namespace velmoran::tests {

class NetworkNamespace;

// Makes a loopback port of one namespace appear at the same port on another namespace's
// loopback, byte for byte: the app only talks to a backend on loopback, and the backend's real
// servers must sit in the server namespace.
class NamespaceRelay final {
public:
    NamespaceRelay(const NetworkNamespace &from, const NetworkNamespace &to, int port);
    ~NamespaceRelay();
    NamespaceRelay(const NamespaceRelay &) = delete;
    NamespaceRelay &operator=(const NamespaceRelay &) = delete;

    [[nodiscard]] bool listening() const { return m_socket >= 0; }

private:
    void accept();
    void carry(int client);

    const NetworkNamespace &m_to;
    int m_port = 0;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping = false;
    std::thread m_acceptor;
    std::list<std::thread> m_connections;
};

} // namespace velmoran::tests
