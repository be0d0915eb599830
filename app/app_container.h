#pragma once

#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/auth_notifier.h"
#include "core/services/subscription_reminders.h"
#include "core/utils/timings.h"
#include "core/utils/tv_mode.h"
#include "router.h"
#include "velmoran_app.h"

#include <QObject>

#include <memory>

namespace velmoran {

class ApiClient;
class AutoModeProvider;
class DeepLinkService;
class DevicesProvider;
class GeoipDownloader;
class PingNotifier;
class PreferencesStore;
class ServersProvider;
class StorageService;
class VpnNotifier;

// Owns every process-wide holder of App and the App end of the bridge. One per run; QML
// singletons reach it through instance().
class AppContainer final : public QObject {
    Q_OBJECT

public:
    explicit AppContainer(QObject *parent = nullptr);
    ~AppContainer() override;

    [[nodiscard]] static AppContainer &instance();
    [[nodiscard]] static bool hasInstance();

    // The two ends of the bridge: App talks on appMessenger, the host on hostMessenger.
    [[nodiscard]] BinaryMessenger &appMessenger() noexcept { return m_appMessenger; }
    [[nodiscard]] BinaryMessenger &hostMessenger() noexcept { return m_hostMessenger; }
    [[nodiscard]] MethodChannel &vpnChannel() noexcept { return m_vpnChannel; }

    [[nodiscard]] VelmoranApp &root();
    [[nodiscard]] Router &router();
    [[nodiscard]] TvMode &tvMode();

    // Local data and the backend client, each created on first use. The host's preferences
    // plug-in installs its store before the first read; without one, the INI file is used.
    [[nodiscard]] PreferencesStore &preferencesStore();
    void setPreferencesStore(std::unique_ptr<PreferencesStore> store);
    [[nodiscard]] StorageService &storage();
    [[nodiscard]] ApiClient &apiClient();

    // Durations of every App timer; set before the first holder that uses them is read.
    [[nodiscard]] const Timings &timings() const noexcept { return m_timings; }
    void setTimings(const Timings &timings) { m_timings = timings; }
    [[nodiscard]] SubscriptionReminders &reminders();
    void setReminders(std::unique_ptr<SubscriptionReminders> reminders);
    [[nodiscard]] AuthNotifier &auth();
    // Lets work that must outlive the window (a sign-out's store deletions) finish, within bounds.
    void settle();

    // The connection: latency table, automatic-mode flag, rule-set refresh, the connection
    // controller and the server list, each created on first use.
    [[nodiscard]] PingNotifier &ping();
    [[nodiscard]] AutoModeProvider &autoMode();
    [[nodiscard]] GeoipDownloader &geoip();
    [[nodiscard]] VpnNotifier &vpn();
    [[nodiscard]] ServersProvider &servers();

    // Devices and links: the account's device list and the deep-link service, each created on
    // first use.
    [[nodiscard]] DevicesProvider &devicesProvider();
    [[nodiscard]] DeepLinkService &deepLinks();

private:
    BinaryMessenger m_appMessenger;
    BinaryMessenger m_hostMessenger;
    MethodChannel m_vpnChannel;
    std::unique_ptr<PreferencesStore> m_preferencesStore;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ApiClient> m_apiClient;
    [[nodiscard]] Router::Session sessionView();

    // Declared in dependency order: later members go first at destruction.
    Timings m_timings;
    std::unique_ptr<SubscriptionReminders> m_reminders;
    std::unique_ptr<AuthNotifier> m_auth;
    std::unique_ptr<PingNotifier> m_ping;
    std::unique_ptr<AutoModeProvider> m_autoMode;
    std::unique_ptr<GeoipDownloader> m_geoip;
    std::unique_ptr<VpnNotifier> m_vpn;
    std::unique_ptr<ServersProvider> m_servers;
    std::unique_ptr<TvMode> m_tvMode;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<DevicesProvider> m_devicesProvider;
    std::unique_ptr<DeepLinkService> m_deepLinks;
    std::unique_ptr<VelmoranApp> m_root;
};

} // namespace velmoran
