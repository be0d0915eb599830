/*
 * Runs the three supervision timers and the work their ticks start: heartbeats to the backend with
 * the stored device id, TCP probes of the server the probeTarget hook names, and rotation ticks
 * passed to onRotation. Timers are armed only by the start methods; stopAll halts them and bumps
 * m_generation. Each coroutine records the generation before it awaits and returns without effect
 * if the value has changed by the time it resumes.
 */
#include "core/services/connection_supervisor.h"

#include "core/api/api_client.h"
#include "core/services/while_alive.h"
#include "core/storage/storage_service.h"
#include "core/utils/callback_awaiter.h"

#include <QTcpSocket>

namespace velmoran {

ConnectionSupervisor::ConnectionSupervisor(ApiClient &api, StorageService &storage,
                                           Timings timings, Hooks hooks, QObject *parent)
    : QObject(parent), m_api(api), m_storage(storage), m_timings(timings),
      m_hooks(std::move(hooks)) {
    m_heartbeat.setInterval(m_timings.vpnHeartbeat);
    m_health.setInterval(m_timings.healthProbe);
    m_rotation.setInterval(m_timings.rotation);
    QObject::connect(&m_heartbeat, &QTimer::timeout, this, &ConnectionSupervisor::onHeartbeatTick);
    QObject::connect(&m_health, &QTimer::timeout, this, [this] {
        auto probe = checkConnectedServer();
        Q_UNUSED(probe); // a slow probe may overlap the next tick
    });
    QObject::connect(&m_rotation, &QTimer::timeout, this, [this] {
        if (m_hooks.onRotation) {
            m_hooks.onRotation();
        }
    });
}

ConnectionSupervisor::~ConnectionSupervisor() {
    stopAll();
}

void ConnectionSupervisor::stopAll() {
    m_heartbeat.stop();
    m_health.stop();
    m_rotation.stop();
    m_healthFailures = 0;
    ++m_generation;
}

QCoro::Task<> ConnectionSupervisor::startHeartbeat() {
    // Clearing the id first means a restart never beats with an id read for an earlier run.
    m_heartbeat.stop();
    m_heartbeatDeviceId.clear();
    const quint64 generation = m_generation;
    auto reading = whileAlive(this, m_storage.getDeviceId());
    const Result<QString> deviceId = co_await reading;
    if (generation != m_generation) {
        co_return;
    }
    // Without an id now, each tick tries to read it again: the device stays online once it can.
    if (deviceId) {
        m_heartbeatDeviceId = deviceId.value();
        sendHeartbeat();
    }
    m_heartbeat.start();
}

void ConnectionSupervisor::onHeartbeatTick() {
    if (m_heartbeatDeviceId.isEmpty()) {
        auto retry = readIdThenBeat();
        Q_UNUSED(retry);
        return;
    }
    sendHeartbeat();
}

QCoro::Task<> ConnectionSupervisor::readIdThenBeat() {
    const quint64 generation = m_generation;
    auto reading = whileAlive(this, m_storage.getDeviceId());
    const Result<QString> deviceId = co_await reading;
    // Ticks do not wait for each other, so two reads can overlap; the check on m_heartbeatDeviceId
    // lets only the first one that lands send a beat here.
    if (!deviceId || generation != m_generation || !m_heartbeatDeviceId.isEmpty()) {
        co_return;
    }
    m_heartbeatDeviceId = deviceId.value();
    sendHeartbeat();
}

void ConnectionSupervisor::sendHeartbeat() {
    auto beat = m_api.heartbeat(m_heartbeatDeviceId);
    Q_UNUSED(beat); // not awaited; a failed heartbeat is followed by the next one
}

void ConnectionSupervisor::startServerHealthMonitor() {
    m_health.stop();
    m_healthFailures = 0;
    m_health.start();
}

void ConnectionSupervisor::startRotation() {
    m_rotation.stop();
    m_rotation.start();
}

QCoro::Task<> ConnectionSupervisor::checkConnectedServer() {
    const std::optional<Endpoint> target =
        m_hooks.probeTarget ? m_hooks.probeTarget() : std::nullopt;
    // No target, or no probeTarget hook at all, means no probe and no change to the failure count.
    if (!target) {
        co_return;
    }
    const quint64 generation = m_generation;
    auto probe = whileAlive(this, canConnect(target->host, target->port));
    const bool reachable = co_await probe;
    if (generation != m_generation) {
        co_return; // supervision stopped while the probe ran
    }
    if (reachable) {
        m_healthFailures = 0;
        co_return;
    }
    ++m_healthFailures;
    // Counting example: three unreachable probes give counts 1, 2 and 3, and the hook runs at 2
    // and again at 3; one reachable probe resets the count to 0.
    if (m_healthFailures >= 2 && m_hooks.onRepeatedFailure) {
        auto reaction = whileAlive(this, m_hooks.onRepeatedFailure());
        co_await reaction;
    }
}

QCoro::Task<bool> ConnectionSupervisor::canConnect(QString host, quint16 port) {
    // The socket has no parent; it is closed and handed to deleteLater only after one of its
    // signals has completed the wait.
    auto *socket = new QTcpSocket;
    CallbackAwaiter<bool> attempt([socket, host, port](CallbackAwaiter<bool>::Complete complete) {
        // Success is the connected signal, failure is errorOccurred.
        QObject::connect(socket, &QTcpSocket::connected, socket, [complete] { complete(true); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                         [complete] { complete(false); });
        socket->connectToHost(host, port);
    });
    const bool connected = co_await attempt;
    socket->abort();
    socket->deleteLater();
    co_return connected;
}

} // namespace velmoran
