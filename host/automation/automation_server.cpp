/*
 * Owns the listening socket and a single SceneReader for the window. Each accepted socket becomes
 * an AutomationConnection parented to the server, and all of them share that reader and the route
 * callback. Nothing is accepted until listen succeeds.
 */
#include "automation_server.h"

#include "automation_connection.h"

#include <QTcpSocket>

namespace velmoran {

AutomationServer::AutomationServer(QQuickWindow &window, RouteReader route, QObject *parent)
    : QObject(parent), m_inspector(window), m_route(std::move(route)) {
    connect(&m_server, &QTcpServer::newConnection, this, &AutomationServer::acceptConnections);
}

// Any non-loopback host is refused before binding. On success the bound port is returned, which is
// the port QTcpServer picked when the address asked for port 0.
Result<quint16> AutomationServer::listen(const AutomationAddress &address) {
    if (!address.host.isLoopback()) {
        return Error{QStringLiteral("NOT_LOOPBACK"),
                     QStringLiteral("the automation interface listens on loopback only"), {}};
    }
    if (!m_server.listen(address.host, address.port)) {
        return Error{QStringLiteral("LISTEN_FAILED"), m_server.errorString(), {}};
    }
    return m_server.serverPort();
}

void AutomationServer::acceptConnections() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The connection owns itself and goes when its socket disconnects.
        new AutomationConnection(socket, m_inspector, m_route, this);
    }
}

} // namespace velmoran
