#pragma once

#include "device_store.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmoran::backend {

class Database;
struct Options;

// A QR session as stored: who waits for it and, once confirmed, for which account.
struct QrSession final {
    QString deviceId;
    QString deviceName;
    QString devicePlatform;
    qint64 expiresAt = 0;
    std::optional<QString> userId;
    std::optional<QString> deviceRow;
    bool delivered = false;
};

// QR sign-in: a device that is not signed in opens a session, a signed-in device confirms it,
// and the waiting device picks up its own session token once.
class QrSessions final {
public:
    QrSessions(Database &db, const Options &options) : m_db(db), m_options(options) {}

    // {"token", "ttl"}.
    [[nodiscard]] QJsonObject create(const DeviceInfo &device);
    // Throws ApiError 404 when the token is unknown.
    [[nodiscard]] QrSession find(const QString &token) const;
    // Confirmation gives the waiting device a fresh window to pick up its token.
    void confirm(const QString &token, const QString &userId, const QString &deviceRow);
    void markDelivered(const QString &token);

private:
    Database &m_db;
    const Options &m_options;
};

} // namespace velmoran::backend
