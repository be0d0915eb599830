#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

namespace velmoran::backend {

class Database;

// What a client says about itself when it signs in.
struct DeviceInfo final {
    QString deviceId;
    QString name;
    QString platform;
};

// The devices registered on each account, within the account's device limit.
class DeviceStore final {
public:
    explicit DeviceStore(Database &db) : m_db(db) {}

    // Registers the device on the account, or refreshes it when this installation is already
    // registered; returns the registration's id. Throws ApiError 403
    // "DEVICE_LIMIT_REACHED:<limit>" when a new device would exceed `limit`.
    [[nodiscard]] QString registerDevice(const QString &userId, const DeviceInfo &device, int limit);
    [[nodiscard]] std::optional<QString> rowFor(const QString &userId, const QString &deviceId) const;
    [[nodiscard]] bool exists(const QString &rowId) const;
    [[nodiscard]] int count(const QString &userId) const;
    [[nodiscard]] QJsonArray list(const QString &userId) const;
    // Removes one of the account's devices and revokes its sessions; false when the account has
    // no such device.
    [[nodiscard]] bool remove(const QString &userId, const QString &rowId);
    // Marks the installation as seen now; false when it is not registered on the account.
    [[nodiscard]] bool touch(const QString &userId, const QString &deviceId);

private:
    Database &m_db;
};

} // namespace velmoran::backend
