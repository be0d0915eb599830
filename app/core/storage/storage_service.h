#pragma once

#include "core/storage/preferences.h"
#include "core/storage/secure_store.h"

#include <QStringList>

#include <qcorotask.h>

#include <memory>

namespace velmoran {

// The session token, the two caches of the secure store and the installation's device
// identifier. Values are stored as given; callers encode and decode the JSON texts.
class StorageService final {
public:
    static constexpr const char *tokenKey = "auth_token";
    static constexpr const char *profileCacheKey = "profile_cache";
    static constexpr const char *vpnConfigCacheKey = "vpn_cfg_cached_config_normal";

    StorageService(std::unique_ptr<SecureStore> secure, PreferencesStore &preferences);

    [[nodiscard]] QCoro::Task<Done> saveToken(QString token);
    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> getToken();
    [[nodiscard]] QCoro::Task<Result<bool>> hasToken();
    [[nodiscard]] QCoro::Task<Done> deleteToken();

    [[nodiscard]] QCoro::Task<Done> saveProfileCache(QString json);
    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> getProfileCache();
    [[nodiscard]] QCoro::Task<Done> deleteProfileCache();

    [[nodiscard]] QCoro::Task<Done> saveVpnConfigCache(QString json);
    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> getVpnConfigCache();

    // Created once per installation; fails only when a new identifier cannot be stored.
    [[nodiscard]] QCoro::Task<Result<QString>> getDeviceId();

    // Delete then write; if either fails, wipe every item of the application and write once
    // more, whose failure is the result.
    [[nodiscard]] QCoro::Task<Done> safeWrite(QString key, QString value);

    // Every secure key this application writes.
    [[nodiscard]] static QStringList secureKeys();

    [[nodiscard]] SecureStore &secureStore() const noexcept { return *m_secure; }

private:
    [[nodiscard]] QCoro::Task<> wipe();
    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> read(QString key);
    [[nodiscard]] QCoro::Task<Done> remove(QString key);

    std::unique_ptr<SecureStore> m_secure;
    Preferences m_preferences;
};

} // namespace velmoran
