/*
 * Runs an HTTP echo server on one background thread inside a network namespace, plus httpGet, a
 * client that sends one GET from a namespace. The listening socket is made while the thread is
 * moved into the namespace. serve polls it together with a self-pipe, so the destructor wakes and
 * joins the thread by writing one byte. Connections are answered one at a time with their peer
 * address, which httpGet returns as the body.
 */
#include "echo_http_server.h"

#include "network_namespace.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmoran::tests {

namespace {

// The scope lasts only for the socket call; the socket keeps the namespace it was made in after
// the thread returns. Gives -1 when the namespace could not be entered.
int socketIn(const NetworkNamespace &where)
{
    const NamespaceScope scope(where);
    return scope.entered() ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
}

void answer(int client)
{
    // The 2 s receive timeout keeps a client that never finishes its headers from holding the only
    // serving thread for good.
    const timeval limit{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray request;
    char buffer[2048];
    // Reads only until the blank line that ends the headers; a request body is never read.
    while (!request.contains("\r\n\r\n")) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, got);
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ::getpeername(client, reinterpret_cast<sockaddr *>(&peer), &length);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    const QByteArray body = QByteArray("from ") + text + '\n';
    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
}

} // namespace

EchoHttpServer::EchoHttpServer(const NetworkNamespace &where, int port)
{
    const int fd = socketIn(where);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    const int yes = 1;
    // sin_addr stays zero from value-initialisation, so the bind covers every address of the
    // namespace. Any failing step leaves m_socket at -1, so listening() is false and no thread
    // starts.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0
        || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 64) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_socket = fd;
    m_thread = std::thread([this] { serve(); });
}

EchoHttpServer::~EchoHttpServer()
{
    // The byte makes poll in serve report the pipe, which ends the loop; joining comes before
    // closing so serve never polls a closed descriptor.
    if (m_thread.joinable()) {
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
    }
    for (int fd : {m_socket, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void EchoHttpServer::serve()
{
    pollfd watched[2] = {{m_wake[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
    for (;;) {
        // A failing poll, for example one interrupted by a signal, is simply retried.
        if (::poll(watched, 2, -1) < 0)
            continue;
        if (watched[0].revents != 0)
            return;
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            answer(client);
            ::close(client);
        }
    }
}

QString HttpAnswer::seenFrom() const
{
    const int at = body.indexOf("from ");
    return at < 0 ? QString() : QString::fromLatin1(body.mid(at + 5).trimmed());
}

HttpAnswer httpGet(const NetworkNamespace &from, const QString &ip, int port, const QString &host,
                   int timeoutMs)
{
    HttpAnswer result;
    const int fd = socketIn(from);
    if (fd < 0) {
        result.error = EBADF;
        return result;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr);
    // timeoutMs 2500 becomes {2 s, 500000 µs}; the same bound covers connect, send and each recv.
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // With SO_SNDTIMEO set, a connect that runs out of time fails with EINPROGRESS, reported
        // here as ETIMEDOUT.
        result.error = errno == EINPROGRESS ? ETIMEDOUT : errno;
        ::close(fd);
        return result;
    }
    const QByteArray request = "GET / HTTP/1.1\r\nHost: " + host.toLatin1()
        + "\r\nUser-Agent: velmoran-test\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray reply;
    char buffer[4096];
    // recv's timeout bounds each read, the deadline the whole loop; the server closes after its
    // reply, so a 0 from recv is the normal end.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0)
            result.error = errno == EAGAIN ? ETIMEDOUT : errno;
        if (got <= 0)
            break;
        reply.append(buffer, got);
    }
    ::close(fd);
    const int bodyAt = reply.indexOf("\r\n\r\n");
    // Anything but a 200 with a complete header block leaves body empty; an error already set,
    // such as a timeout, is kept.
    if (reply.startsWith("HTTP/1.1 200") && bodyAt >= 0)
        result.body = reply.mid(bodyAt + 4);
    else if (result.error == 0)
        result.error = ECONNRESET; // an answer that is no echo counts as no answer
    return result;
}

} // namespace velmoran::tests
