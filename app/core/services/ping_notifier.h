#pragma once

#include "core/models/server.h"
#include "core/utils/timings.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <chrono>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class MethodChannel;

// The latency table (`pingProvider`): milliseconds of a TCP connection to each server, measured
// by the host. An entry without a value means measured and failed, or not measurable this way
// (Hysteria2 servers); a server without an entry was never measured.
class PingNotifier final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Ping)
    QML_SINGLETON
    // Server id to milliseconds, or null for a failed probe.
    Q_PROPERTY(QVariantMap latencies READ latencies NOTIFY latenciesChanged)
    Q_PROPERTY(bool measuring READ measuring NOTIFY measuringChanged)

public:
    using Table = QHash<QString, std::optional<qint64>>;

    PingNotifier(MethodChannel &vpnChannel, Timings timings, QObject *parent = nullptr);
    ~PingNotifier() override;

    [[nodiscard]] static PingNotifier *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] const Table &table() const noexcept { return m_table; }
    [[nodiscard]] QVariantMap latencies() const;
    [[nodiscard]] bool measuring() const noexcept { return m_measuring; }
    [[nodiscard]] bool periodicRunning() const { return m_periodic.isActive(); }

    // One sweep now and one every sweep period over this list; replaces an earlier period.
    void measure(QList<Server> servers);
    // One sweep; ends at once when a sweep runs or one started less than the gap ago.
    [[nodiscard]] QCoro::Task<> measureOnce(QList<Server> servers);
    [[nodiscard]] QCoro::Task<> measureAll(QList<Server> servers);

    // The first server with the smallest measured latency; none when no server has one.
    [[nodiscard]] std::optional<Server> bestServer(const QList<Server> &servers) const;

Q_SIGNALS:
    void latenciesChanged();
    void measuringChanged();

private:
    [[nodiscard]] QCoro::Task<> measureOne(Server server);
    void setEntry(const QString &serverId, std::optional<qint64> milliseconds);
    void setMeasuring(bool measuring);
    void startSweep();

    MethodChannel &m_vpnChannel;
    Timings m_timings;
    Table m_table;
    QTimer m_periodic;
    QList<Server> m_periodicServers;
    bool m_measuring = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastSweepStart;
};

} // namespace velmoran
