/*
 * Backs the devices screen. It mirrors the shared devices provider into QML rows, rebuilt whenever
 * the provider reports a change. It re-emits the session's state changes so the limit and sharing
 * properties reread the subscription. open loads the list and starts the periodic refresh, which
 * only invalidates the provider and leaves the row rebuild to its change signal. Removals run as
 * independent coroutines counted in m_removals. Removing this device disconnects the VPN, signs
 * out and emits signedOut.
 */
#include "devices_controller.h"

#include "devices_provider.h"

#include "core/api/api_client.h"
#include "core/services/auth_notifier.h"

#include <QLoggingCategory>
#include <QPointer>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcDevicesScreen, "velmoran.devices")
}

DevicesController::DevicesController(QObject *parent)
    : DevicesController(DevicesContext::fromContainer(), parent) {}

DevicesController::DevicesController(DevicesContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {
    m_refresh.setInterval(m_context.timings.devicesRefresh);
    // The timer belongs to this screen: it stops when the screen goes.
    connect(&m_refresh, &QTimer::timeout, this, [this] { m_context.devices->invalidate(); });
    // Rows are rebuilt only from the provider's changed signal, not directly after refresh or
    // invalidate calls.
    connect(m_context.devices, &DevicesProvider::changed, this, &DevicesController::rebuildRows);
    connect(m_context.auth, &AuthNotifier::stateChanged, this, &DevicesController::changed);
    // Rows are built once here so they reflect whatever the provider already holds.
    rebuildRows();
}

QString DevicesController::phase() const {
    switch (m_context.devices->phase()) {
    case DevicesProvider::Phase::Loading: return QStringLiteral("loading");
    case DevicesProvider::Phase::Failed: return QStringLiteral("failed");
    case DevicesProvider::Phase::Ready: return QStringLiteral("list");
    }
    // This is reached only for a value outside the enum and is treated as loading.
    return QStringLiteral("loading");
}

int DevicesController::count() const {
    const auto &devices = m_context.devices->devices();
    // A list that is not loaded counts as zero.
    return devices ? int(devices->size()) : 0;
}

int DevicesController::limitOf(const std::optional<Subscription> &subscription) {
    // Without a subscription the limit is defaultLimit, 5.
    return subscription ? int(subscription->devicesLimit()) : defaultLimit;
}

int DevicesController::limit() const {
    return limitOf(m_context.auth->state().subscription());
}

bool DevicesController::canShare() const {
    const auto &subscription = m_context.auth->state().subscription();
    return subscription && subscription->isActive();
}

QString DevicesController::formatDate(const QDateTime &lastSeen, const QDateTime &now) {
    // Whole units, truncated toward zero; a moment in the future counts as now.
    const qint64 seconds = lastSeen.msecsTo(now) / 1000;
    // For example, 7 200 seconds is not under 3600 but is under 86400, so 7200/3600 gives "2 ч.
    // назад". 90 000 seconds is one whole day, which gives "вчера". 172 800 seconds and more show
    // the date.
    if (seconds < 60) {
        return QStringLiteral("только что");
    }
    if (seconds < 3600) {
        return QString::number(seconds / 60) + QStringLiteral(" мин. назад");
    }
    if (seconds < 86400) {
        return QString::number(seconds / 3600) + QStringLiteral(" ч. назад");
    }
    if (seconds / 86400 == 1) {
        return QStringLiteral("вчера");
    }
    // The calendar date in the zone the backend gave.
    return lastSeen.toString(QStringLiteral("d.MM.yyyy"));
}

QString DevicesController::limitLine(int limit, int count) {
    return QStringLiteral("Можно добавить %1. Добавлено: %2").arg(limit).arg(count);
}

bool DevicesController::isLimitUrgent(int limit, int count) {
    // With a limit of 5, counts of 4 and above are urgent and 3 is not.
    return count >= limit - 1;
}

QString DevicesController::platformIcon(const QString &platform) {
    if (platform == QStringLiteral("ios")) {
        return QStringLiteral("iphone");
    }
    if (platform == QStringLiteral("windows")) {
        return QStringLiteral("windows");
    }
    // Any other platform, including an empty or differently cased one, gets the android icon.
    return QStringLiteral("android");
}

void DevicesController::rebuildRows() {
    m_rows.clear();
    // One moment is taken for the whole list, so every row is measured against the same now.
    const QDateTime now = m_context.now();
    if (const auto &devices = m_context.devices->devices()) {
        for (const Device &device : *devices) {
            m_rows.append(QVariantMap{
                {QStringLiteral("id"), device.id()},
                {QStringLiteral("name"), device.name()},
                {QStringLiteral("platform"), device.platform()},
                {QStringLiteral("deviceId"), device.deviceId()},
                {QStringLiteral("icon"), platformIcon(device.platform())},
                {QStringLiteral("lastSeen"), formatDate(device.lastSeen(), now)},
            });
        }
    }
    Q_EMIT changed();
}

void DevicesController::open() {
    m_context.devices->ensureLoaded();
    m_refresh.start();
}

void DevicesController::refresh() {
    m_context.devices->invalidate();
}

// Every confirmed removal runs, also while another is on its way.
void DevicesController::removeDevice(const QString &id, const QString &deviceId) {
    auto removing = runRemove(id, deviceId);
    Q_UNUSED(removing);
}

QCoro::Task<> DevicesController::runRemove(QString id, QString deviceId) {
    QPointer<DevicesController> self(this);
    // The screen may close while this runs (signing out does close it): keep what is needed.
    const DevicesContext context = m_context;
    // The counter rises before the request, so removing() turns true at once. Overlapping removals
    // each add one, so two in flight keep it true until both return.
    ++m_removals;
    Q_EMIT changed();
    auto removing = context.api->removeDevice(id);
    const ApiDone removed = co_await removing;
    // The counter goes down only while the controller exists. After the screen closes, the rest
    // runs from the copied context.
    if (self) {
        --m_removals;
        Q_EMIT changed();
    }
    if (!removed.ok()) {
        // Not reported: the next refresh shows the backend's view.
        qCInfo(lcDevicesScreen).noquote() << "removal failed:" << removed.failure().message;
        co_return;
    }
    auto reading = context.readDeviceId();
    const Result<QString> own = co_await reading;
    // Only the removal of this device's own identifier ends the session. For another device, or
    // when the identifier cannot be read, the list is invalidated instead.
    if (!own.ok() || own.value() != deviceId) {
        context.devices->invalidate();
        co_return;
    }
    // When a disconnect hook is set, the tunnel is stopped before logout.
    if (context.disconnectVpn) {
        auto disconnecting = context.disconnectVpn();
        co_await disconnecting;
    }
    auto signingOut = context.auth->logout();
    co_await signingOut;
    // signedOut reaches the screen only if it still exists.
    if (self) {
        Q_EMIT signedOut();
    }
}

} // namespace velmoran
