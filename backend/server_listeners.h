#pragma once

#include <QString>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace velmoran::backend {

struct ServerRow;

// TCP listeners at the seeded servers' addresses (loopback in the demo), so that the client's
// latency and health probes reach something real. Connections are accepted and closed at once.
class ServerListeners final {
public:
    ServerListeners() = default;
    ~ServerListeners();
    ServerListeners(const ServerListeners &) = delete;
    ServerListeners &operator=(const ServerListeners &) = delete;

    // Listens at each TCP server's address, on its own port or, when that is taken, on a free
    // one; returns (server id, port) for every address now listening.
    [[nodiscard]] std::vector<std::pair<QString, int>> open(const std::vector<ServerRow> &servers);
    void start();

private:
    void acceptLoop();

    std::vector<int> m_sockets;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace velmoran::backend
