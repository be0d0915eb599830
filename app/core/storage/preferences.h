#pragma once

#include "core/storage/preferences_store.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace velmoran {

class Server;

// Every preference key of the application with its type and its default. A thin view over a
// PreferencesStore; holds no state of its own.
class Preferences final {
public:
    static constexpr const char *deviceIdKey = "device_id";
    static constexpr const char *killSwitchKey = "kill_switch";
    static constexpr const char *autoModeKey = "auto_mode";
    static constexpr const char *preferredServerIdKey = "preferred_server_id";
    static constexpr const char *lastConnectedServerKey = "last_connected_server";
    static constexpr const char *vpnCrashLogKey = "vpn_crash_log";
    static constexpr const char *enabledServicesKey = "enabled_services";
    static constexpr const char *myListEnabledKey = "my_list_enabled";
    static constexpr const char *myExclusionsKey = "my_exclusions";
    static constexpr const char *freeTrialDialogShownKey = "free_trial_dialog_shown";
    static constexpr const char *isLoggedInKey = "is_logged_in";
    static constexpr const char *legacyConfigCacheKey = "cached_config_normal";

    explicit Preferences(PreferencesStore &store) : m_store(store) {}

    [[nodiscard]] PreferencesStore &store() const noexcept { return m_store; }

    [[nodiscard]] std::optional<QString> deviceId() const;
    bool setDeviceId(const QString &id);

    [[nodiscard]] bool killSwitch() const;       // default false
    void setKillSwitch(bool on);
    [[nodiscard]] bool autoMode() const;         // default true
    void setAutoMode(bool on);

    [[nodiscard]] std::optional<QString> preferredServerId() const;
    void setPreferredServerId(const QString &id);
    void removePreferredServerId();

    // The remembered server as a JSON object with the keys id, name, country, countryCode, city,
    // ip, port, protocol; an unreadable value counts as absent.
    [[nodiscard]] std::optional<QVariantMap> lastConnectedServer() const;
    void setLastConnectedServer(const Server &server);

    [[nodiscard]] std::optional<QString> vpnCrashLog() const;
    void setVpnCrashLog(const QString &entry);
    void removeVpnCrashLog();

    // No default here: the settings screen and the exclusions builder read absence differently.
    [[nodiscard]] std::optional<QStringList> enabledServices() const;
    void setEnabledServices(const QStringList &ids);
    [[nodiscard]] bool myListEnabled() const;    // default true
    void setMyListEnabled(bool on);
    [[nodiscard]] QStringList myExclusions() const; // default empty
    void setMyExclusions(const QStringList &entries);

    [[nodiscard]] bool freeTrialDialogShown() const; // default false
    void setFreeTrialDialogShown(bool shown);
    // One flag per number of days left ("sub_warning_shown_2d", "sub_warning_shown_1d").
    [[nodiscard]] static QString subWarningShownKey(int daysLeft);
    [[nodiscard]] bool subWarningShown(int daysLeft) const; // default false
    void setSubWarningShown(int daysLeft, bool shown);

    [[nodiscard]] std::optional<bool> isLoggedIn() const;
    void setIsLoggedIn(bool loggedIn);

    // Drops the configuration cache's older location.
    void removeLegacyConfigCache();

private:
    PreferencesStore &m_store;
};

} // namespace velmoran
