#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace velmoran {

class TcpProbeEngine;

// Times plain TCP connections for the bridge's "ping". The connections are made without
// blocking on one background thread, so a thousand probes cost one thread, not a thousand;
// every answer is delivered on the thread that owns this object.
class TcpProbe final : public QObject {
    Q_OBJECT

public:
    struct Request {
        QString host;
        int port = 443;
        int timeoutMs = 3000;

        // The call's argument: a map with "host", "port", "timeout"; anything missing or of
        // another type keeps its default.
        [[nodiscard]] static Request fromArguments(const QVariant &arguments);
    };
    // Whole milliseconds the connection took, or -1 when it failed.
    using Done = std::function<void(qint64 elapsedMs)>;

    explicit TcpProbe(QObject *parent = nullptr);
    ~TcpProbe() override;

    void ping(const Request &request, Done done);

private:
    void deliver(quint64 id, qint64 elapsedMs);

    std::unique_ptr<TcpProbeEngine> m_engine;
    QHash<quint64, Done> m_pending;
    quint64 m_nextId = 1;
};

} // namespace velmoran
