/*
 * Serves as a single-threaded HTTP/1.1 proxy on loopback whose behaviour per request path is
 * chosen while it runs. The test thread calls ChaosProxy::start, which moves a ChaosProxyWorker
 * onto its own thread and makes it listen on a free port. Each accepted socket gets a
 * ProxyConnection that reads one whole request and asks the owner for the Rule matching its method
 * and path. It records what it saw, then either forwards to the upstream or writes a deliberately
 * broken answer. The rule list and the log of seen requests are shared between the two threads
 * under one mutex; the destructor deletes the worker on its own thread before stopping that
 * thread.
 */
#include "chaos_proxy.h"

#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>

namespace velmoran::testing {

namespace {

// A head still lacking its blank line past 64 KiB is answered with 400 instead of buffering
// without end.
constexpr qsizetype maxHeadBytes = 64 * 1024;
// A declared Content-Length above 1 MiB is refused before any body is waited for.
constexpr qsizetype maxRequestBodyBytes = 1024 * 1024;

// Codes not listed here get the placeholder reason "Status", which clients ignore anyway.
QByteArray reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

// Length is passed in separately so a caller can announce more bytes than it sends, as Reset and
// Truncate do.
QByteArray headFor(int status, const QByteArray &type, qint64 length) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
           "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nConnection: close\r\n\r\n";
}

// Content-Length always matches the body here, unlike headFor used alone.
QByteArray answer(int status, const QByteArray &type, const QByteArray &body) {
    return headFor(status, type, body.size()) + body;
}

// The message is placed between quotes as it is, giving a body such as {"error":"head too large"}.
QByteArray jsonAnswer(int status, const QString &error) {
    return answer(status, "application/json; charset=utf-8",
                  "{\"error\":\"" + error.toUtf8() + "\"}");
}

// The head with the hop-by-hop headers dropped and the connection closing after this message:
// one request per connection keeps both sides of the proxy simple.
QByteArray closingHead(const QByteArray &head) {
    // Splitting on '\n' and trimming each line strips the '\r' as well, so both CRLF and bare LF
    // heads are read.
    const QList<QByteArray> lines = head.split('\n');
    // The first line is the request or status line and is copied whatever it contains.
    QByteArray out = lines.value(0).trimmed() + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // Header names compare case-insensitively; a line with no colon gives the whole line as
        // its name and is kept.
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (name == "connection" || name == "keep-alive" || name == "proxy-connection") {
            continue;
        }
        out += line + "\r\n";
    }
    // The input head carries no blank line (callers cut at "\r\n\r\n"), so the terminating CRLF
    // pair is added here.
    return out + "Connection: close\r\n\r\n";
}

// Returns the first header whose name equals `wanted`, which callers pass in lower case; an absent
// header gives an empty array.
QByteArray headerValue(const QByteArray &head, const QByteArray &wanted) {
    for (const QByteArray &raw : head.split('\n')) {
        const qsizetype colon = raw.indexOf(':');
        // colon > 0 skips lines that start with a colon; the request line cannot match, since its
        // "name" would contain the method and a space.
        if (colon > 0 && raw.left(colon).trimmed().toLower() == wanted) {
            return raw.mid(colon + 1).trimmed();
        }
    }
    return {};
}

// One client connection: reads one request, then answers it as the rule for its path says.
class ProxyConnection final : public QObject {
public:
    // The connection takes ownership of the socket and deletes itself when the client disconnects,
    // which also cancels any pending Delay timer or upstream socket.
    ProxyConnection(QTcpSocket *client, ChaosProxy &owner, const QUrl &upstream, QObject *parent)
        : QObject(parent), m_client(client), m_owner(owner), m_upstream(upstream) {
        m_client->setParent(this);
        connect(m_client, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        // Bytes may already be buffered before the readyRead connection existed, so one read is
        // attempted at once.
        read();
    }

private:
    void read() {
        m_request += m_client->readAll();
        // Later bytes are still drained into m_request so the socket buffer does not fill, but a
        // request is handled only once.
        if (m_handled) {
            return;
        }
        const qsizetype headEnd = m_request.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_request.size() > maxHeadBytes) {
                finishWith(jsonAnswer(400, QStringLiteral("head too large")));
            }
            return;
        }
        const QByteArray head = m_request.left(headEnd);
        // A missing or unparsable Content-Length reads as 0, so a request without a body is
        // complete once its head is.
        const qint64 length = headerValue(head, "content-length").toLongLong();
        if (length < 0 || length > maxRequestBodyBytes) {
            finishWith(jsonAnswer(400, QStringLiteral("body too large")));
            return;
        }
        // The body starts 4 bytes after headEnd; with headEnd 100 and length 10 the request is
        // complete at 114 bytes.
        if (m_request.size() < headEnd + 4 + length) {
            return;
        }
        m_handled = true;
        m_head = head;
        m_body = m_request.mid(headEnd + 4, length);
        handle();
    }

    void handle() {
        // The request line splits on spaces into method, target and version; the target keeps its
        // query for the log.
        const QList<QByteArray> requestLine = m_head.left(m_head.indexOf("\r\n")).split(' ');
        const QByteArray method = requestLine.value(0);
        const QString target = QString::fromUtf8(requestLine.value(1));
        // Rules match on the path alone, so "/a?x=1" is ruled like "/a".
        const QString path = target.section(QLatin1Char('?'), 0, 0);
        const ChaosProxy::Rule rule = m_owner.ruleFor(method, path);
        // Every request is recorded before it is acted on, so seen() also lists ones that were
        // reset or delayed.
        m_owner.record({method, target, headerValue(m_head, "authorization"), rule.mode});

        switch (rule.mode) {
        case ChaosProxy::Mode::Pass:
            forward();
            return;
        case ChaosProxy::Mode::Delay:
            QTimer::singleShot(rule.delayMs, this, [this] { forward(); });
            return;
        case ChaosProxy::Mode::Reset: {
            // Reset announces 4096 bytes but sends only the head and a cut-off JSON prefix of 512
            // padding characters, then aborts.
            const QByteArray part = "{\"data\":{\"padding\":\"" + QByteArray(512, 'x');
            resetAfter(headFor(200, "application/json", 4096) + part);
            return;
        }
        case ChaosProxy::Mode::Oversize: {
            const QByteArray open = "{\"data\":{\"padding\":\"";
            const QByteArray close = "\"}}";
            // The opening is 20 bytes and the closing 3, so the padding is oversizeBytes − 23 and
            // the body is exactly oversizeBytes long.
            const QByteArray padding(ChaosProxy::oversizeBytes - open.size() - close.size(), 'x');
            finishWith(answer(200, "application/json", open + padding + close));
            return;
        }
        case ChaosProxy::Mode::Truncate: {
            const QByteArray whole = "{\"data\":{\"id\":\"cut\",\"items\":[1,2,3,4,5,6,7,8,9]}}";
            // The whole object is 49 bytes; Content-Length says 49 but only the first 24 are sent
            // before an orderly close.
            finishWith(headFor(200, "application/json", whole.size()) + whole.left(whole.size() / 2));
            return;
        }
        case ChaosProxy::Mode::NotJson:
            finishWith(answer(200, "text/html; charset=utf-8",
                              "<!DOCTYPE html><html><body><h1>Service temporarily unavailable"
                              "</h1></body></html>"));
            return;
        case ChaosProxy::Mode::WrongShape:
            finishWith(answer(200, "application/json",
                              rule.body.isEmpty() ? QByteArray("{\"data\":[42,\"unexpected\"]}")
                                                  : rule.body));
            return;
        case ChaosProxy::Mode::Unauthorized:
            finishWith(jsonAnswer(401, QStringLiteral("Сессия недействительна")));
            return;
        case ChaosProxy::Mode::ServerError:
            finishWith(jsonAnswer(500, QStringLiteral("Внутренняя ошибка сервера")));
            return;
        }
    }

    void forward() {
        auto *upstream = new QTcpSocket(this);
        // The request is written only once connected; it goes out with its hop-by-hop headers
        // replaced by Connection: close so the upstream ends the exchange.
        connect(upstream, &QTcpSocket::connected, this, [this, upstream] {
            upstream->write(closingHead(m_head) + m_body);
        });
        connect(upstream, &QTcpSocket::readyRead, this,
                [this, upstream] { m_response += upstream->readAll(); });
        // With Connection: close the upstream's disconnect marks the end of its answer, which is
        // then relayed whole.
        connect(upstream, &QTcpSocket::disconnected, this, [this, upstream] {
            m_response += upstream->readAll();
            relay();
        });
        connect(upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A remote close is the normal end of an answer and is left to the disconnected
            // handler; other errors become 502, and finishWith ignores whichever comes second.
            if (error != QAbstractSocket::RemoteHostClosedError) {
                finishWith(jsonAnswer(502, QStringLiteral("upstream unreachable")));
            }
        });
        // The host and explicit port come from the upstream URL that start() checked.
        upstream->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
    }

    // The upstream's answer, whole, with its connection closing after it.
    void relay() {
        // An upstream that closed without a complete head is reported to the client as 502.
        const qsizetype headEnd = m_response.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            finishWith(jsonAnswer(502, QStringLiteral("upstream answer unreadable")));
            return;
        }
        finishWith(closingHead(m_response.left(headEnd)) + m_response.mid(headEnd + 4));
    }

    // m_answered makes the first answer win; later calls, such as a 502 after a relay, do nothing.
    void finishWith(const QByteArray &bytes) {
        if (m_answered) {
            return;
        }
        m_answered = true;
        m_client->write(bytes);
        // disconnectFromHost waits for pending bytes before closing; the resulting disconnected
        // signal deletes this connection.
        m_client->disconnectFromHost();
    }

    // Sets m_answered itself so no later finishWith can write after the partial answer.
    void resetAfter(const QByteArray &bytes) {
        m_answered = true;
        m_client->write(bytes);
        // bytesWritten can fire several times; the abort is scheduled only once nothing is left to
        // write.
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] {
            if (m_client->bytesToWrite() > 0) {
                return;
            }
            // Let the part arrive, then end with RST instead of FIN.
            QTimer::singleShot(50, this, [this] {
                // SO_LINGER with a zero timeout makes the close send a reset instead of a FIN.
                const linger abortive{1, 0};
                ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                             sizeof abortive);
                m_client->abort();
                deleteLater();
            });
        });
    }

    QTcpSocket *m_client;
    ChaosProxy &m_owner;
    QUrl m_upstream;
    QByteArray m_request;
    QByteArray m_head;
    QByteArray m_body;
    QByteArray m_response;
    bool m_handled = false;
    bool m_answered = false;
};

} // namespace

// Lives on the proxy thread; the server and every connection are its children, so deleting it
// closes them all.
class ChaosProxyWorker final : public QObject {
public:
    ChaosProxyWorker(ChaosProxy &owner, QUrl upstream)
        : m_owner(owner), m_upstream(std::move(upstream)), m_server(new QTcpServer(this)) {
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection per signal, since one signal can stand for several.
            while (QTcpSocket *client = m_server->nextPendingConnection()) {
                new ProxyConnection(client, m_owner, m_upstream, this);
            }
        });
    }

    [[nodiscard]] quint16 listen() {
        // Port 0 lets the system pick a free port; 0 is returned on failure, which start()
        // reports.
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

private:
    ChaosProxy &m_owner;
    QUrl m_upstream;
    QTcpServer *m_server;
};

ChaosProxy::ChaosProxy(QUrl upstream) : m_upstream(std::move(upstream)) {}

// Without a thread, start() never got past the URL check and there is nothing to stop.
ChaosProxy::~ChaosProxy() {
    if (m_thread == nullptr) {
        return;
    }
    ChaosProxyWorker *worker = m_worker;
    // Sockets belong to the proxy thread, so the worker is deleted there, and the call blocks
    // until that is done.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

bool ChaosProxy::start(QString *error) {
    // Only plain HTTP with an explicit port is accepted, since forward() opens a raw TCP
    // connection to host and port.
    if (m_upstream.scheme() != QStringLiteral("http") || m_upstream.port() <= 0) {
        *error = QStringLiteral("the upstream must be http://HOST:PORT: ") + m_upstream.toString();
        return false;
    }
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("chaos-proxy"));
    m_worker = new ChaosProxyWorker(*this, m_upstream);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    quint16 port = 0;
    ChaosProxyWorker *worker = m_worker;
    // The blocking call makes listen() run on the proxy thread and finish before `port` is read,
    // so capturing the local by reference holds.
    QMetaObject::invokeMethod(worker, [worker, &port] { port = worker->listen(); },
                              Qt::BlockingQueuedConnection);
    m_port = port;
    if (m_port == 0) {
        *error = QStringLiteral("the proxy could not listen on loopback");
        return false;
    }
    return true;
}

QString ChaosProxy::url() const {
    // Before a successful start this gives port 0.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void ChaosProxy::setMode(const QString &pathPrefix, Mode mode, const QByteArray &method, int delayMs,
                         const QByteArray &body) {
    // The test thread sets rules while the proxy thread reads them in ruleFor, hence the lock.
    const std::lock_guard guard(m_lock);
    // At most one rule exists per prefix and method; setting the pair again replaces the old one.
    m_rules.removeIf([&](const Rule &rule) { return rule.prefix == pathPrefix && rule.method == method; });
    m_rules.append({pathPrefix, method, mode, delayMs, body});
}

void ChaosProxy::passAll() {
    const std::lock_guard guard(m_lock);
    m_rules.clear();
}

ChaosProxy::Rule ChaosProxy::ruleFor(const QByteArray &method, const QString &path) const {
    const std::lock_guard guard(m_lock);
    // A default Rule has an empty prefix and Pass, so a path no rule matches is forwarded.
    Rule chosen;
    for (const Rule &rule : m_rules) {
        const bool matches = path.startsWith(rule.prefix) && (rule.method.isEmpty() || rule.method == method);
        // The longest matching prefix wins; with "/api" and "/api/config" set, "/api/config/x"
        // gets the latter, and among equal lengths the later rule wins.
        if (matches && rule.prefix.size() >= chosen.prefix.size()) {
            chosen = rule;
        }
    }
    return chosen;
}

void ChaosProxy::record(Seen seen) {
    const std::lock_guard guard(m_lock);
    m_seen.append(std::move(seen));
}

QList<ChaosProxy::Seen> ChaosProxy::seen() const {
    const std::lock_guard guard(m_lock);
    return m_seen;
}

qsizetype ChaosProxy::seenCount() const {
    const std::lock_guard guard(m_lock);
    return m_seen.size();
}

// A count beyond the number seen gives an empty list.
QList<ChaosProxy::Seen> ChaosProxy::seenSince(qsizetype count) const {
    const std::lock_guard guard(m_lock);
    return m_seen.mid(count);
}

QString ChaosProxy::modeName(Mode mode) {
    switch (mode) {
    case Mode::Pass: return QStringLiteral("pass");
    case Mode::Delay: return QStringLiteral("delay");
    case Mode::Reset: return QStringLiteral("reset");
    case Mode::Oversize: return QStringLiteral("oversize");
    case Mode::Truncate: return QStringLiteral("truncate");
    case Mode::NotJson: return QStringLiteral("not-json");
    case Mode::WrongShape: return QStringLiteral("wrong-shape");
    case Mode::Unauthorized: return QStringLiteral("unauthorized");
    case Mode::ServerError: return QStringLiteral("server-error");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("unknown");
}

} // namespace velmoran::testing
