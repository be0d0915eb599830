/*
 * Makes a user's first process the listener on a local socket and turns later ones into clients
 * that send one newline-terminated link and exit. forwardOrListen serialises this decision with a
 * lock file beside the socket: it tries forward first and falls back to listen. Incoming
 * connections are filtered by peer uid and given two seconds to send one line. That line becomes
 * linkReceived, or activationRequested when it is empty.
 */
#include "plugins/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcInstance, "velmoran.instance")
constexpr int forwardTimeoutMs = 2000;
constexpr int peerTimeoutMs = 2000;

// Only a process of this user may hand us links.
bool isSameUser(const QLocalSocket &socket) {
    // SO_PEERCRED reports the connecting process's credentials; a failing query counts as another
    // user.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                        &length) == 0 &&
           credentials.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime + QStringLiteral("/velmoran.socket");
    }
    // Without a runtime directory the uid keeps users apart: uid 1000 gives velmoran-1000.socket.
    return QDir::tempPath() + QStringLiteral("/velmoran-%1.socket").arg(::geteuid());
}

bool SingleInstance::forwardOrListen(const QString &link) {
    // Two instances started together must not both decide to listen.
    m_lock = std::make_unique<QLockFile>(socketPath() + QStringLiteral(".lock"));
    // Waits up to 2 s. When the lock is not taken, the decision still goes ahead, only
    // unserialised.
    if (!m_lock->tryLock(forwardTimeoutMs)) {
        qCWarning(lcInstance) << "instance lock not taken:" << m_lock->error();
    }
    const bool forwarded = forward(link);
    if (!forwarded) {
        listen();
    }
    m_lock.reset(); // held only while deciding
    return forwarded;
}

bool SingleInstance::forward(const QString &link) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(forwardTimeoutMs)) {
        return false;
    }
    // An empty link sends just "\n", which the listener treats as a request to show the window.
    socket.write(link.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(forwardTimeoutMs)) {
        return false;
    }
    // The running instance closes once it has read the line.
    socket.waitForDisconnected(forwardTimeoutMs);
    return true;
}

void SingleInstance::listen() {
    // Reached only when nothing answered at the path, so any file there is taken as stale.
    QLocalServer::removeServer(socketPath()); // a socket left by a crashed run
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!m_server->listen(socketPath())) {
        qCWarning(lcInstance).noquote() << "links from other instances not received:"
                                        << m_server->errorString();
    }
}

void SingleInstance::accept() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Parented to this object, so unfinished sockets are destroyed with it.
        socket->setParent(this);
        if (!isSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Bounds a slow or silent peer. The timer's context is the socket, so it is dropped when
        // the socket goes first.
        QTimer::singleShot(peerTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxMessageBytes) {
                    socket->abort();
                }
                return;
            }
            // readLine returns at most maxSize - 1 bytes. A 16384-byte link plus its newline fits;
            // a longer line arrives without '\n'.
            const QByteArray line = socket->readLine(maxMessageBytes + 2);
            socket->disconnectFromServer();
            if (!line.endsWith('\n')) {
                return; // longer than any link: dropped, not cut
            }
            const QString link = QString::fromUtf8(line).trimmed();
            if (link.isEmpty()) {
                Q_EMIT activationRequested();
            } else {
                Q_EMIT linkReceived(link);
            }
        });
    }
}

} // namespace velmoran
