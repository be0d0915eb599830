/*
 * Holds the account's device list fetched through ApiClient. ensureLoaded starts the first fetch
 * and invalidate starts any later one. Each request takes a new generation, and only an answer
 * still carrying the current one changes the list and the flags that phase() reads. changed()
 * fires when a request starts and again when its outcome lands.
 */
#include "devices_provider.h"

#include "core/api/api_client.h"
#include "core/models/record_list.h"

#include <QLoggingCategory>
#include <QPointer>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcDevices, "velmoran.devices")
}

DevicesProvider::DevicesProvider(ApiClient &api, QObject *parent) : QObject(parent), m_api(api) {}

// A held list wins even while a refresh runs. Before any fetch nothing has failed yet, so that
// state also reads as Loading.
DevicesProvider::Phase DevicesProvider::phase() const {
    if (m_devices) {
        return Phase::Ready;
    }
    if (m_running || !m_failed) {
        return Phase::Loading;
    }
    return Phase::Failed;
}

void DevicesProvider::ensureLoaded() {
    if (m_running || m_devices || m_failed) {
        return;
    }
    invalidate();
}

void DevicesProvider::invalidate() {
    const quint64 generation = ++m_generation;
    m_running = true;
    ++m_requests;
    Q_EMIT changed();
    auto fetching = fetch(generation);
    Q_UNUSED(fetching);
}

QCoro::Task<> DevicesProvider::fetch(quint64 generation) {
    QPointer<DevicesProvider> self(this);
    auto asking = m_api.getDevices();
    const ApiResult<QVariantList> answer = co_await asking;
    if (!self || generation != m_generation) {
        co_return; // a newer request owns the outcome
    }
    m_running = false;
    if (!answer.ok()) {
        qCInfo(lcDevices).noquote() << "device list failed:" << answer.failure().message;
        // A failed refresh also drops a list that was fetched earlier.
        m_devices.reset();
        m_failed = true;
        Q_EMIT changed();
        co_return;
    }
    auto records = recordsFromJson<Device>(QVariant(answer.value()));
    if (!records) {
        qCInfo(lcDevices).noquote() << "device list unreadable:" << records.error().message;
        m_devices.reset();
        m_failed = true;
    } else {
        m_devices = std::move(records).value();
        m_failed = false;
    }
    Q_EMIT changed();
}

} // namespace velmoran
