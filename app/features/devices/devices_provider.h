#pragma once

#include "core/models/device.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace velmoran {

class ApiClient;

// The account's device list (`devicesProvider`), kept for the whole run so a list fetched on an
// earlier visit shows at once. Invalidating runs the request again; only the newest request's
// outcome is kept.
class DevicesProvider final : public QObject {
    Q_OBJECT

public:
    enum class Phase { Loading, Failed, Ready };

    explicit DevicesProvider(ApiClient &api, QObject *parent = nullptr);

    // The list while a refresh runs, the ring only when there is none yet.
    [[nodiscard]] Phase phase() const;
    // The outcome of the newest finished request, when it was a list.
    [[nodiscard]] const std::optional<QList<Device>> &devices() const noexcept { return m_devices; }
    [[nodiscard]] bool running() const noexcept { return m_running; }
    // How many requests were started (for checks of the refresh paths).
    [[nodiscard]] int requestCount() const noexcept { return m_requests; }

    // Fetches once when nothing was fetched or is being fetched.
    void ensureLoaded();
    // Drops the outcome and fetches again.
    void invalidate();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<> fetch(quint64 generation);

    ApiClient &m_api;
    std::optional<QList<Device>> m_devices;
    bool m_failed = false;
    bool m_running = false;
    quint64 m_generation = 0;
    int m_requests = 0;
};

} // namespace velmoran
