#pragma once

#include "automation_server.h"
#include "scene_reader.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace velmoran {

// One client of the automation interface. Requests run in the order they arrive; a "wait"
// holds the ones behind it until its condition holds or its time limit passes.
//
//   {"cmd":"route"}                                   → "location", "matched", "screen"
//   {"cmd":"items"}                                   → "items": [{type, objectName, text,
//                                                        placeholder, x, y, width, height,
//                                                        clipped, enabled, focused}],
//                                                        "popups": dialogs and sheets open
//   {"cmd":"items", "within": objectName}             → "scope": that item, "items": those
//                                                        shown inside it; x…height are what
//                                                        clipping leaves of each
//   {"cmd":"click", "objectName"|"text"|"contains": …, "index": n}
//   {"cmd":"scroll", "objectName"|"text"|"contains": …, "notches": n}  → wheel over the item
//   {"cmd":"type", "text": …}                         → into the focused field
//   {"cmd":"key", "key": "Return"}
//   {"cmd":"wait", "objectName"|"text"|"contains"|"route"|"popups": …, "gone": bool, "timeoutMs": n}
//   {"cmd":"screenshot"}                              → "png" (base64)
//   {"cmd":"close"}                                   → closes the window
class AutomationConnection final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxRequestBytes = 64 * 1024;
    static constexpr int defaultWaitMs = 5000;
    static constexpr int maxWaitMs = 120000;

    AutomationConnection(QTcpSocket *socket, SceneReader &inspector,
                         AutomationServer::RouteReader route, QObject *parent = nullptr);

private:
    void readRequests();
    void runNext();
    void runRequest(const QByteArray &line);
    [[nodiscard]] QJsonObject run(const QJsonObject &request);
    void startWait(const QJsonObject &request);
    void pollWait();
    [[nodiscard]] bool conditionHolds(const QJsonObject &request) const;
    [[nodiscard]] QJsonObject itemsReply() const;
    [[nodiscard]] QJsonObject itemsWithinReply(const QString &scopeName) const;
    void answer(QJsonObject reply);

    QPointer<QTcpSocket> m_socket;
    SceneReader &m_inspector;
    AutomationServer::RouteReader m_route;
    QByteArray m_buffer;
    QByteArrayList m_pending;
    bool m_waiting = false;
    QJsonObject m_waitRequest;
    QDeadlineTimer m_waitDeadline;
    QTimer m_waitPoll;
};

} // namespace velmoran
