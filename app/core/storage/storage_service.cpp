/*
 * Keeps the session token and two JSON caches in the SecureStore, and the device identifier in
 * plain preferences. Each public accessor names one fixed key and passes the secure store's Result
 * through unchanged. Saving goes through safeWrite, which deletes before writing and, after any
 * failure, clears every key of secureKeys and then tries the write once more. m_preferences wraps
 * the store passed to the constructor, so that store must outlive the service.
 */
#include "core/storage/storage_service.h"

#include "core/utils/device_identity.h"

#include <QLoggingCategory>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcStorage, "velmoran.storage")

QString key(const char *name) {
    // The key constants are ASCII, so Latin-1 decoding keeps them unchanged.
    return QString::fromLatin1(name);
}
} // namespace

StorageService::StorageService(std::unique_ptr<SecureStore> secure, PreferencesStore &preferences)
    : m_secure(std::move(secure)), m_preferences(preferences) {}

QStringList StorageService::secureKeys() {
    // wipe clears exactly this list, so a secure key missing from it survives a wipe.
    return {key(tokenKey), key(profileCacheKey), key(vpnConfigCacheKey)};
}

QCoro::Task<Done> StorageService::saveToken(QString token) {
    auto writing = safeWrite(key(tokenKey), std::move(token));
    auto result = co_await writing;
    co_return result;
}

QCoro::Task<Result<std::optional<QString>>> StorageService::getToken() {
    auto reading = read(key(tokenKey));
    auto result = co_await reading;
    co_return result;
}

QCoro::Task<Result<bool>> StorageService::hasToken() {
    auto reading = read(key(tokenKey));
    const auto result = co_await reading;
    // A read error is passed on as an error rather than as false, so callers can tell "no token"
    // from "the store could not be asked".
    if (!result) {
        co_return result.error();
    }
    // Stored empty text still has a value and so counts as a token.
    co_return result->has_value();
}

QCoro::Task<Done> StorageService::deleteToken() {
    auto removing = remove(key(tokenKey));
    auto result = co_await removing;
    co_return result;
}

QCoro::Task<Done> StorageService::saveProfileCache(QString json) {
    auto writing = safeWrite(key(profileCacheKey), std::move(json));
    auto result = co_await writing;
    co_return result;
}

QCoro::Task<Result<std::optional<QString>>> StorageService::getProfileCache() {
    auto reading = read(key(profileCacheKey));
    auto result = co_await reading;
    co_return result;
}

QCoro::Task<Done> StorageService::deleteProfileCache() {
    auto removing = remove(key(profileCacheKey));
    auto result = co_await removing;
    co_return result;
}

QCoro::Task<Done> StorageService::saveVpnConfigCache(QString json) {
    auto writing = safeWrite(key(vpnConfigCacheKey), std::move(json));
    auto result = co_await writing;
    co_return result;
}

QCoro::Task<Result<std::optional<QString>>> StorageService::getVpnConfigCache() {
    auto reading = read(key(vpnConfigCacheKey));
    auto result = co_await reading;
    co_return result;
}

// The preferences store answers synchronously, so two first calls cannot interleave between the
// read and the write: both see the same identifier.
QCoro::Task<Result<QString>> StorageService::getDeviceId() {
    // Stored empty text counts as missing and is replaced by a new identifier.
    if (const std::optional<QString> stored = m_preferences.deviceId(); stored && !stored->isEmpty()) {
        co_return *stored;
    }
    const QString created = DeviceIdentity::newIdentifier();
    // When the write fails, the new identifier is not handed out, so a caller never holds an id
    // that the next call would not return.
    if (!m_preferences.setDeviceId(created)) {
        co_return Error{QStringLiteral("PREFERENCES"),
                        QStringLiteral("the device identifier could not be stored"), {}};
    }
    co_return created;
}

QCoro::Task<Done> StorageService::safeWrite(QString key, QString value) {
    // Deleting first means the write never overwrites an existing item. Removing a missing key
    // succeeds under the SecureStore contract, so a first save still reaches the write.
    auto removing = m_secure->remove(key);
    const Done removed = co_await removing;
    if (removed) {
        auto writing = m_secure->write(key, value);
        const Done written = co_await writing;
        if (written) {
            co_return written;
        }
        qCWarning(lcStorage) << "secure write of" << key << "failed:" << written.error().message;
    } else {
        qCWarning(lcStorage) << "secure delete of" << key << "failed:" << removed.error().message;
    }
    // Reached after a failed delete or a failed write. The token and both caches are all cleared,
    // not only this key. The write is then tried once more, and its Result, success or error, is
    // the answer.
    auto wiping = wipe();
    co_await wiping;
    auto retrying = m_secure->write(key, value);
    const Done retried = co_await retrying;
    co_return retried;
}

QCoro::Task<> StorageService::wipe() {
    const QStringList keys = secureKeys();
    // Keys are removed one by one in secureKeys order. A failure is only logged and the loop goes
    // on, so wipe itself never fails.
    for (const QString &each : keys) {
        auto removing = m_secure->remove(each);
        const Done removed = co_await removing;
        if (!removed) {
            qCDebug(lcStorage) << "wipe: delete of" << each << "failed, ignored";
        }
    }
}

QCoro::Task<Result<std::optional<QString>>> StorageService::read(QString key) {
    auto reading = m_secure->read(std::move(key));
    auto result = co_await reading;
    co_return result;
}

QCoro::Task<Done> StorageService::remove(QString key) {
    auto removing = m_secure->remove(std::move(key));
    auto result = co_await removing;
    co_return result;
}

} // namespace velmoran
