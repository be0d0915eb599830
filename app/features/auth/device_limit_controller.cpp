/*
 * Backs the device-limit dialog. loadDevices asks the backend for the account's devices using the
 * stored e-mail and code and turns each into a display row; deleteDevice removes one by id, drops
 * its row and emits deviceDeleted. Both run as detached coroutines that mark progress in shared
 * state (loading, deletingId, errorText) and announce each change through the one changed signal.
 * Two of the static row helpers are also callable from QML for single values.
 */
#include "device_limit_controller.h"

#include "core/api/api_client.h"
#include "core/utils/iso_date_time.h"

#include <QPointer>

namespace velmoran {

DeviceLimitController::DeviceLimitController(QObject *parent)
    : DeviceLimitController(AuthContext::fromContainer(), parent) {}

DeviceLimitController::DeviceLimitController(AuthContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {}

void DeviceLimitController::setEmail(const QString &email) {
    // Both inputs share inputChanged, emitted only on a real change.
    if (email != m_email) {
        m_email = email;
        Q_EMIT inputChanged();
    }
}

void DeviceLimitController::setCode(const QString &code) {
    if (code != m_code) {
        m_code = code;
        Q_EMIT inputChanged();
    }
}

QString DeviceLimitController::platformIcon(const QVariant &platform) {
    const QString name = platform.toString();
    // Any platform other than these three, including a missing one, gets the generic sign.
    if (name == QStringLiteral("android")) {
        return QStringLiteral("📱");
    }
    if (name == QStringLiteral("ios")) {
        return QStringLiteral("🍎");
    }
    if (name == QStringLiteral("windows")) {
        return QStringLiteral("💻");
    }
    return QStringLiteral("📟");
}

QString DeviceLimitController::formatDate(const QVariant &value) {
    // An absent or null value gives an empty text without parsing.
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const std::optional<QDateTime> parsed = parseIsoDateTime(value.toString());
    if (!parsed) {
        return {};
    }
    // Shown in local time with no year; which ISO forms are read is up to parseIsoDateTime.
    return parsed->toLocalTime().toString(QStringLiteral("dd.MM HH:mm"));
}

QVariantMap DeviceLimitController::row(const QVariantMap &device) {
    // A missing or empty name shows the generic device label; a missing id becomes an empty text.
    const QString name = device.value(QStringLiteral("name")).toString();
    return QVariantMap{
        {QStringLiteral("id"), device.value(QStringLiteral("id")).toString()},
        {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Устройство") : name},
        {QStringLiteral("icon"), platformIcon(device.value(QStringLiteral("platform")))},
        {QStringLiteral("lastSeen"), formatDate(device.value(QStringLiteral("lastSeen")))},
    };
}

void DeviceLimitController::loadDevices() {
    // The old error is cleared when loading starts, while the old rows stay until the answer
    // comes.
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    auto loading = runLoad();
    Q_UNUSED(loading);
}

QCoro::Task<> DeviceLimitController::runLoad() {
    QPointer<DeviceLimitController> self(this);
    ApiClient *api = m_context.api;
    auto fetching = api->getDevicesPreview(m_email, m_code);
    const ApiResult<QVariantMap> preview = co_await fetching;
    // If the dialog was destroyed during the request, nothing of it is touched.
    if (!self) {
        co_return;
    }
    // Rows are dropped before either outcome, so a failed load shows the error over an empty list.
    m_rows.clear();
    if (preview.ok()) {
        for (const QVariant &device : ApiClient::previewDevices(*preview)) {
            m_rows.append(row(device.toMap()));
        }
    } else {
        m_error = QStringLiteral("Не удалось загрузить устройства");
    }
    m_loading = false;
    Q_EMIT changed();
}

void DeviceLimitController::deleteDevice(const QString &id) {
    // Only one id is tracked; a second delete started meanwhile replaces it in deletingId.
    m_deletingId = id;
    Q_EMIT changed();
    auto deleting = runDelete(id);
    Q_UNUSED(deleting);
}

QCoro::Task<> DeviceLimitController::runDelete(QString id) {
    QPointer<DeviceLimitController> self(this);
    ApiClient *api = m_context.api;
    // The e-mail and code are read as the request starts; later edits do not affect it.
    auto deleting = api->deleteDevicePreview(m_email, m_code, id);
    const ApiDone deleted = co_await deleting;
    if (!self) {
        co_return;
    }
    // Cleared on either outcome so deleting reads false again.
    m_deletingId.reset();
    if (!deleted.ok()) {
        Q_EMIT changed(); // silent: the row gets its delete button back
        co_return;
    }
    // Removes every row whose id matches as text.
    m_rows.removeIf([&id](const QVariant &entry) {
        return entry.toMap().value(QStringLiteral("id")).toString() == id;
    });
    Q_EMIT changed();
    // changed comes first, so the list already lacks the row when deviceDeleted is handled.
    Q_EMIT deviceDeleted();
}

} // namespace velmoran
