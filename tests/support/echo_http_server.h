#pragma once

#include <QByteArray>
#include <QString>

#include <thread>

namespace velmoran::tests {

class NetworkNamespace;

// An HTTP server that answers every request with "from ADDRESS\n", the address the connection
// came from: where a request seems to come from is what tells tunnelled from direct traffic.
class EchoHttpServer final {
public:
    // Listens on every address of the namespace at `port`.
    EchoHttpServer(const NetworkNamespace &where, int port);
    ~EchoHttpServer();
    EchoHttpServer(const EchoHttpServer &) = delete;
    EchoHttpServer &operator=(const EchoHttpServer &) = delete;

    [[nodiscard]] bool listening() const { return m_socket >= 0; }

private:
    void serve();

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// One HTTP request made from inside a namespace.
struct HttpAnswer final {
    int error = 0; // errno of a failed connection, ETIMEDOUT when nothing came in time
    QByteArray body;

    [[nodiscard]] bool ok() const { return error == 0 && !body.isEmpty(); }
    // The address an echo server saw, or empty.
    [[nodiscard]] QString seenFrom() const;
};

// GET / from `from` to ip:port with the given Host header (what the tunnel's sniffer reads).
[[nodiscard]] HttpAnswer httpGet(const NetworkNamespace &from, const QString &ip, int port,
                                 const QString &host, int timeoutMs = 5000);

} // namespace velmoran::tests
