/*
 * Keeps the devices table for each account. Registration refreshes a known installation or inserts
 * a new row within the account's limit, while list, touch and remove act only on rows owned by the
 * given user. Methods run single statements on the shared Database and open no transaction of
 * their own, so callers wrap them to keep a limit check and its insert together.
 */
#include "device_store.h"

#include "api_error.h"
#include "clock.h"
#include "crypto.h"
#include "database.h"

#include <QJsonObject>

namespace velmoran::backend {

QString DeviceStore::registerDevice(const QString &userId, const DeviceInfo &device, int limit)
{
    const qint64 now = Clock::now();
    // A known installation is refreshed before the limit check, so re-registering while at the
    // limit still succeeds.
    if (const auto existing = rowFor(userId, device.deviceId)) {
        m_db.run("UPDATE devices SET name = ?, platform = ?, last_seen = ? WHERE id = ?",
                 device.name, device.platform, now, *existing);
        return *existing;
    }
    // With a limit of 3 and 3 rows, a fourth new installation is refused; a limit of 0 refuses
    // every new one.
    if (count(userId) >= limit)
        throw ApiError(403, QStringLiteral("DEVICE_LIMIT_REACHED:%1").arg(limit));
    // The row id is a fresh UUID, kept apart from the client's own deviceId.
    const QString row = Crypto::newUuid();
    m_db.run("INSERT INTO devices (id, user_id, device_id, name, platform, created_at, last_seen) "
             "VALUES (?, ?, ?, ?, ?, ?, ?)",
             row, userId, device.deviceId, device.name, device.platform, now, now);
    return row;
}

std::optional<QString> DeviceStore::rowFor(const QString &userId, const QString &deviceId) const
{
    Statement row = m_db.query("SELECT id FROM devices WHERE user_id = ? AND device_id = ?",
                               userId, deviceId);
    return row.next() ? std::optional(row.text(0)) : std::nullopt;
}

bool DeviceStore::exists(const QString &rowId) const
{
    return m_db.query("SELECT 1 FROM devices WHERE id = ?", rowId).next();
}

int DeviceStore::count(const QString &userId) const
{
    Statement row = m_db.query("SELECT COUNT(*) FROM devices WHERE user_id = ?", userId);
    return row.next() ? int(row.integer(0)) : 0;
}

QJsonArray DeviceStore::list(const QString &userId) const
{
    Statement row = m_db.query("SELECT id, name, platform, device_id, last_seen FROM devices "
                               "WHERE user_id = ? ORDER BY created_at, rowid",
                               userId);
    QJsonArray devices;
    while (row.next()) {
        devices.append(QJsonObject{
            {QStringLiteral("id"), row.text(0)},
            {QStringLiteral("name"), row.text(1)},
            {QStringLiteral("platform"), row.text(2)},
            {QStringLiteral("deviceId"), row.text(3)},
            {QStringLiteral("lastSeen"), Clock::isoUtc(row.integer(4))},
        });
    }
    return devices;
}

bool DeviceStore::remove(const QString &userId, const QString &rowId)
{
    // Matching on user_id as well keeps one account from deleting another's device; changes() is
    // read before any other statement runs.
    m_db.run("DELETE FROM devices WHERE id = ? AND user_id = ?", rowId, userId);
    if (m_db.changes() == 0)
        return false;
    // Sessions bound to the removed row are marked revoked rather than deleted.
    m_db.run("UPDATE sessions SET revoked = 'DEVICE_REMOVED' WHERE device_row = ?", rowId);
    return true;
}

bool DeviceStore::touch(const QString &userId, const QString &deviceId)
{
    m_db.run("UPDATE devices SET last_seen = ? WHERE user_id = ? AND device_id = ?", Clock::now(),
             userId, deviceId);
    // Zero changed rows means the installation is not registered on this account.
    return m_db.changes() > 0;
}

} // namespace velmoran::backend
