#pragma once

#include "automation_address.h"
#include "scene_reader.h"

#include <QJsonObject>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace velmoran {

// The automation interface: a TCP listener on loopback speaking one JSON object per line.
// Each request {"cmd": …, "id": …} gets one answer line {"id": …, "ok": true|false, …}; a
// connection's requests run one after another. Commands: route, items, click, scroll, type,
// key, wait, screenshot, close (see AutomationConnection). It only reads the scene unless asked to act.
class AutomationServer final : public QObject {
    Q_OBJECT

public:
    // Where the user is, as {"location", "matched", "screen"}.
    using RouteReader = std::function<QJsonObject()>;

    AutomationServer(QQuickWindow &window, RouteReader route, QObject *parent = nullptr);

    [[nodiscard]] Result<quint16> listen(const AutomationAddress &address);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    void acceptConnections();

    QTcpServer m_server;
    SceneReader m_inspector;
    RouteReader m_route;
};

} // namespace velmoran
