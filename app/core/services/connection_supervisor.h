#pragma once

#include "core/utils/timings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace velmoran {

class ApiClient;
class StorageService;

// Watches a live tunnel with three timers: the connection heartbeat to the backend, a TCP probe
// of the connected server, and the periodic rotation. What a probe aims at, and what a second
// failed probe in a row or a rotation tick leads to, the connection controller decides.
class ConnectionSupervisor final : public QObject {
    Q_OBJECT

public:
    struct Endpoint {
        QString host;
        quint16 port = 443;
    };
    struct Hooks {
        // The server to probe now; no value while there is nothing to probe.
        std::function<std::optional<Endpoint>()> probeTarget;
        // Run at the second failed probe in a row and at every further one.
        std::function<QCoro::Task<>()> onRepeatedFailure;
        std::function<void()> onRotation;
    };

    ConnectionSupervisor(ApiClient &api, StorageService &storage, Timings timings, Hooks hooks,
                         QObject *parent = nullptr);
    ~ConnectionSupervisor() override;

    // One heartbeat now and one every period, all with the device id read once here.
    [[nodiscard]] QCoro::Task<> startHeartbeat();
    void startServerHealthMonitor();
    void startRotation();
    // Stops the three timers and resets the failure count.
    void stopAll();

    // One health probe; ticks start it without waiting for the one before.
    [[nodiscard]] QCoro::Task<> checkConnectedServer();

    [[nodiscard]] bool heartbeatRunning() const { return m_heartbeat.isActive(); }
    [[nodiscard]] bool healthRunning() const { return m_health.isActive(); }
    [[nodiscard]] bool rotationRunning() const { return m_rotation.isActive(); }
    [[nodiscard]] int healthFailures() const noexcept { return m_healthFailures; }

    // Opens a TCP connection and closes it at once; true when it was accepted. No time limit
    // of its own: the system's connect time-out applies.
    [[nodiscard]] static QCoro::Task<bool> canConnect(QString host, quint16 port);

private:
    void onHeartbeatTick();
    void sendHeartbeat();
    [[nodiscard]] QCoro::Task<> readIdThenBeat();

    ApiClient &m_api;
    StorageService &m_storage;
    Timings m_timings;
    Hooks m_hooks;
    QTimer m_heartbeat;
    QTimer m_health;
    QTimer m_rotation;
    QString m_heartbeatDeviceId;
    int m_healthFailures = 0;
    // Bumped by stopAll, so work that began before a stop does not act after it.
    quint64 m_generation = 0;
};

} // namespace velmoran
