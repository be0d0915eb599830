/*
 * Keeps a per-server latency table that is filled by TCP probes the host runs over the VPN method
 * channel. A sweep (measureAll) starts one probe per server and then awaits them all. Each probe
 * writes its own entry, so latenciesChanged fires once per measured server, not once per sweep.
 * measure stores the list for the periodic timer and sweeps it at once, while measureOnce lets a
 * caller await one sweep. The timer and explicit calls share one guard: sweeps never overlap, and
 * a new one is refused within sweepGap of the last start.
 */
#include "core/services/ping_notifier.h"

#include "app_container.h"
#include "core/platform/method_channel.h"
#include "core/services/while_alive.h"

#include <QJSEngine>

#include <vector>

namespace velmoran {
namespace {
constexpr qint64 defaultPort = 443;
// After every 32 started probes the sweep yields once. With 70 servers it pauses after the 32nd
// and the 64th, but not after the 70th, since no probe follows.
constexpr qsizetype probesPerTurn = 32;
}

PingNotifier::PingNotifier(MethodChannel &vpnChannel, Timings timings, QObject *parent)
    : QObject(parent), m_vpnChannel(vpnChannel), m_timings(timings) {
    m_periodic.setInterval(m_timings.latencySweep);
    // The timer always sweeps m_periodicServers, so it follows the latest list handed to measure.
    QObject::connect(&m_periodic, &QTimer::timeout, this, [this] { startSweep(); });
}

PingNotifier::~PingNotifier() {
    m_periodic.stop();
}

PingNotifier *PingNotifier::create(QQmlEngine *, QJSEngine *) {
    PingNotifier *ping = &AppContainer::instance().ping();
    // The instance belongs to the container, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(ping, QJSEngine::CppOwnership);
    return ping;
}

QVariantMap PingNotifier::latencies() const {
    QVariantMap map;
    for (auto entry = m_table.cbegin(); entry != m_table.cend(); ++entry) {
        // A failed or unmeasurable entry becomes a null QVariant, and a server never measured has
        // no key at all.
        map.insert(entry.key(), entry.value() ? QVariant(*entry.value()) : QVariant());
    }
    return map;
}

void PingNotifier::measure(QList<Server> servers) {
    m_periodicServers = std::move(servers);
    startSweep();
    m_periodic.start(); // restarting replaces the earlier period
}

void PingNotifier::startSweep() {
    auto sweep = measureAll(m_periodicServers);
    Q_UNUSED(sweep); // not awaited
}

QCoro::Task<> PingNotifier::measureOnce(QList<Server> servers) {
    auto sweep = measureAll(std::move(servers));
    co_await sweep;
}

QCoro::Task<> PingNotifier::measureAll(QList<Server> servers) {
    const auto now = std::chrono::steady_clock::now();
    // The gap counts from the start of the previous sweep, not its end. A refused call ends at
    // once without waiting for the running sweep, so its caller may still see an empty or old
    // table.
    if (m_measuring || (m_lastSweepStart && now - *m_lastSweepStart < m_timings.sweepGap)) {
        co_return;
    }
    setMeasuring(true);
    m_lastSweepStart = now;
    // All probes are under way together, so the sweep lasts about as long as its slowest one.
    // They go out a slice per turn of the event loop: the host handles the calls and the first
    // answers come back between slices, and a long list never holds the window for long.
    std::vector<QCoro::Task<>> probes;
    probes.reserve(std::size_t(servers.size()));
    for (qsizetype i = 0; i < servers.size(); ++i) {
        probes.push_back(measureOne(servers.at(i)));
        if ((i + 1) % probesPerTurn == 0 && i + 1 < servers.size()) {
            auto turn = pauseFor(this, std::chrono::milliseconds(0));
            co_await turn;
        }
    }
    // measuring turns false only after every probe has been awaited.
    for (QCoro::Task<> &probe : probes) {
        auto waiting = whileAlive(this, std::move(probe));
        co_await waiting;
    }
    setMeasuring(false);
}

QCoro::Task<> PingNotifier::measureOne(Server server) {
    // A server without an address is skipped and keeps whatever entry it had.
    if (!server.ip() || server.ip()->isEmpty()) {
        co_return;
    }
    // Hysteria2 servers get a null entry, which bestServer treats like a failed probe.
    if (server.isHysteria2()) {
        setEntry(server.id(), std::nullopt);
        co_return;
    }
    const QVariantMap arguments{
        {QStringLiteral("host"), *server.ip()},
        {QStringLiteral("port"), server.port().value_or(defaultPort)},
        {QStringLiteral("timeout"), qint64(m_timings.probeTimeout.count())},
    };
    auto call = m_vpnChannel.invokeMethod(QStringLiteral("ping"), arguments);
    auto waiting = whileAlive(this, std::move(call));
    const MethodResult answer = co_await waiting;
    std::optional<qint64> milliseconds;
    const int type = answer.value().typeId();
    // Only a successful integer answer of zero or more counts: 37 is stored as 37, while -1, a
    // string or an error is stored as null.
    if (answer.isSuccess() && (type == QMetaType::Int || type == QMetaType::LongLong) &&
        answer.value().toLongLong() >= 0) {
        milliseconds = answer.value().toLongLong();
    }
    setEntry(server.id(), milliseconds);
}

void PingNotifier::setEntry(const QString &serverId, std::optional<qint64> milliseconds) {
    // Readers that kept the previous table keep their copy; this one detaches from it.
    m_table.insert(serverId, milliseconds);
    Q_EMIT latenciesChanged();
}

void PingNotifier::setMeasuring(bool measuring) {
    if (m_measuring != measuring) {
        m_measuring = measuring;
        Q_EMIT measuringChanged();
    }
}

std::optional<Server> PingNotifier::bestServer(const QList<Server> &servers) const {
    std::optional<Server> best;
    qint64 bestMs = 0;
    for (const Server &server : servers) {
        const auto entry = m_table.constFind(server.id());
        if (entry == m_table.cend() || !entry.value()) {
            continue;
        }
        // The comparison is strict, so ties keep the earlier server. A at 40, B at 40 and C at 30
        // give C, and A and B alone give A. Servers without a value are never chosen.
        if (!best || *entry.value() < bestMs) {
            best = server;
            bestMs = *entry.value();
        }
    }
    return best;
}

} // namespace velmoran
