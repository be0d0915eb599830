/*
 * Validates probe requests and passes IPv4 connection timings to a background engine, matching
 * each answer to its callback by a numeric id. ping stores the callback in m_pending under a fresh
 * id before submitting. The engine's report is queued back to this object's thread, where deliver
 * takes and runs the callback. An invalid request gets -1 through the same queued path.
 */
#include "tcp_probe.h"

#include "tcp_probe_engine.h"

#include <QMetaObject>

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

namespace velmoran {
namespace {

template <typename T>
T member(const QVariantMap &map, const char *key, T fallback, QMetaType::Type type,
         QMetaType::Type otherType = QMetaType::UnknownType) {
    const QVariant value = map.value(QString::fromLatin1(key));
    const int id = value.typeId();
    // Only the listed metatypes count: a port sent as a double or a string keeps the default.
    if (id == type || (otherType != QMetaType::UnknownType && id == otherType)) {
        return value.value<T>();
    }
    return fallback;
}

} // namespace

TcpProbe::Request TcpProbe::Request::fromArguments(const QVariant &arguments) {
    Request request;
    if (arguments.typeId() != QMetaType::QVariantMap) {
        return request;
    }
    const QVariantMap map = arguments.toMap();
    request.host = member<QString>(map, "host", request.host, QMetaType::QString);
    const qlonglong port = member<qlonglong>(map, "port", request.port, QMetaType::Int,
                                             QMetaType::LongLong);
    // Outside the port range counts as unusable rather than wrapping round.
    request.port = port >= 0 && port <= 65535 ? int(port) : -1;
    const qlonglong timeout = member<qlonglong>(map, "timeout", request.timeoutMs, QMetaType::Int,
                                                QMetaType::LongLong);
    // Clamped, not truncated: 5000000000 becomes INT_MAX.
    request.timeoutMs = int(std::clamp<qlonglong>(timeout, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
    return request;
}

TcpProbe::TcpProbe(QObject *parent) : QObject(parent) {}

TcpProbe::~TcpProbe() {
    m_engine.reset(); // joins the thread: nothing is reported after this
}

void TcpProbe::ping(const Request &request, Done done) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(request.port));
    // Only an IPv4 literal is probed: the all-zero address would reach this machine itself.
    const QByteArray host = request.host.toLatin1();
    if (request.port < 0 || ::inet_pton(AF_INET, host.constData(), &address.sin_addr) != 1) {
        // Queued, so done never runs inside ping itself, whether the request fails or succeeds.
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(-1); }, Qt::QueuedConnection);
        return;
    }
    // Created on the first valid request, so invalid ones start no thread.
    if (!m_engine) {
        // Reports come from the engine's thread; the engine stops before this object goes.
        m_engine = std::make_unique<TcpProbeEngine>([this](std::uint64_t id, std::int64_t ms) {
            QMetaObject::invokeMethod(
                this, [this, id, ms] { deliver(id, ms); }, Qt::QueuedConnection);
        });
    }
    const quint64 id = m_nextId++;
    // Registered before submit, so even an immediate answer finds its callback.
    m_pending.insert(id, std::move(done));
    m_engine->submit(id, address, request.timeoutMs);
}

void TcpProbe::deliver(quint64 id, qint64 elapsedMs) {
    const Done done = m_pending.take(id);
    // An id with no callback, already taken or never issued, is ignored.
    if (done) {
        done(elapsedMs);
    }
}

} // namespace velmoran
