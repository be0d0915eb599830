/*
 * Runs an HTTP/1.1 test server on the IPv4 loopback at a port the system picks, optionally over
 * TLS, and answers each parsed request from a queue of scripted replies or else the default reply.
 * Each accepted socket gets a byte buffer in m_buffers. readFrom appends incoming bytes, pulls out
 * as many complete requests as the buffer holds, records each one, emits requestReceived, then
 * answers at once or after the reply's delay. A socket's buffer entry is removed when it
 * disconnects or is reset, and readFrom checks for that entry before reading.
 */
#include "script_server.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace velmoran::testing {
namespace {

// Statuses not listed here get the generic phrase "Status"; only the number in the status line
// varies with them.
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

ScriptServer::ScriptServer(QObject *parent) : QObject(parent) {}

ScriptServer::~ScriptServer() = default;

// m_server stays null until this runs, so port() returns 0 and baseUrl() carries port 0 before it.
// Port 0 asks the system for any free port.
bool ScriptServer::listen(const QSslConfiguration *tls) {
    if (tls != nullptr) {
        auto *server = new QSslServer(this);
        server->setSslConfiguration(*tls);
        m_server = server;
        m_tls = true;
    } else {
        m_server = new QTcpServer(this);
    }
    // Both server kinds report ready sockets through this signal, so one accept slot serves
    // either.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ScriptServer::accept);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 ScriptServer::port() const {
    return m_server != nullptr ? m_server->serverPort() : 0;
}

QString ScriptServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port());
}

void ScriptServer::enqueue(Reply reply) {
    m_queue.enqueue(std::move(reply));
}

void ScriptServer::setDefaultReply(Reply reply) {
    m_default = std::move(reply);
}

// The default reply and the buffers of open connections are kept.
void ScriptServer::clear() {
    m_queue.clear();
    m_requests.clear();
}

void ScriptServer::accept() {
    // The loop ends when nextPendingConnection returns null. The empty buffer entry marks the
    // socket as live for readFrom.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptServer::readFrom(QTcpSocket *socket) {
    if (!m_buffers.contains(socket)) {
        return;
    }
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    Request request;
    // The entry is checked again on every pass because answering may reset the socket and remove
    // it; m_buffers[socket] would otherwise insert a fresh empty buffer. Several requests arriving
    // together each get their own reply, in order.
    while (m_buffers.contains(socket) && takeRequest(m_buffers[socket], request)) {
        m_requests.append(request);
        // Each request consumes one queued reply; once the queue is empty, every request gets
        // m_default. The request is recorded and the signal emitted before answering, so it shows
        // in requests() even when the reply never answers.
        const Reply reply = m_queue.isEmpty() ? m_default : m_queue.dequeue();
        Q_EMIT requestReceived();
        if (reply.delayMs > 0) {
            // The socket is the timer's context, so a socket deleted first drops the delayed
            // answer. The reply is captured by value.
            QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { answer(socket, reply); });
        } else {
            answer(socket, reply);
        }
    }
}

// Returns false and leaves the buffer untouched until the blank line ending the head and the whole
// Content-Length body have arrived. For example, with the head ending at index 40 and
// Content-Length 5, 49 bytes are needed; the body is bytes 44 to 48, and all 49 are removed.
bool ScriptServer::takeRequest(QByteArray &buffer, Request &request) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return false;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // Lines are split on '\n' and trimmed, which drops the '\r'. Missing parts of the request line
    // become empty.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request parsed;
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    const qsizetype mark = parsed.target.indexOf('?');
    parsed.path = mark < 0 ? parsed.target : parsed.target.left(mark);
    parsed.query = mark < 0 ? QByteArray() : parsed.target.mid(mark + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            // Names are stored in lower case, and a repeated header keeps its last value.
            parsed.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
    }
    // Without the header the length is 0, and a value that does not parse also reads as 0.
    const qsizetype length = parsed.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headEnd + 4 + length) {
        return false;
    }
    parsed.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    request = parsed;
    return true;
}

// NeverAnswer leaves the connection open with nothing written, and Close starts an orderly close.
void ScriptServer::answer(QTcpSocket *socket, const Reply &reply) {
    switch (reply.behaviour) {
    case Behaviour::NeverAnswer:
        return;
    case Behaviour::Reset:
        reset(socket);
        return;
    case Behaviour::Close:
        socket->disconnectFromHost();
        return;
    case Behaviour::Answer:
        break;
    }
    // Every answer is labelled JSON and carries its body length. The reply's extra headers follow,
    // then a blank line and the body, and the connection stays open for further requests.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    socket->write(head + "\r\n" + reply.body);
}

// A zero linger time makes close() send RST instead of FIN.
void ScriptServer::reset(QTcpSocket *socket) {
    const linger abortive{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    // The entry is removed before abort so readFrom ignores the socket from now on. deleteLater is
    // used because this may run inside one of the socket's own signals.
    m_buffers.remove(socket);
    socket->abort();
    socket->deleteLater();
}

} // namespace velmoran::testing
