/*
 * Builds the application's long-lived services on demand and owns them: each accessor creates its
 * object on first call, first pulling in the accessors it depends on, so a first vpn() also
 * creates the API client, storage, preferences store, ping table and geoip downloader. The
 * constructor links the two messengers and records the container in a file-scope pointer that
 * instance() and hasInstance() read. Setters for preferences, timings and reminders are meant to
 * run before the objects that read them are first built, and setReminders refuses once the session
 * exists.
 */
#include "app_container.h"

#include "core/api/api_client.h"
#include "core/services/auto_mode_provider.h"
#include "core/services/deep_link_service.h"
#include "core/services/notification_service.h"
#include "core/services/geoip_downloader.h"
#include "core/services/ping_notifier.h"
#include "core/services/servers_provider.h"
#include "core/services/vpn_notifier.h"
#include "core/storage/platform_secure_store.h"
#include "core/storage/settings_preferences_store.h"
#include "core/storage/storage_service.h"
#include "core/utils/deployment.h"
#include "core/utils/device_info_helper.h"
#include "features/devices/devices_provider.h"

namespace velmoran {
namespace {
// The single registered container; the constructor sets it and the destructor clears it only while
// it still points at that container.
AppContainer *g_instance = nullptr;
}

// m_vpnChannel is built on m_appMessenger, which works because m_appMessenger is declared before
// it and so is constructed first.
AppContainer::AppContainer(QObject *parent)
    : QObject(parent), m_vpnChannel(QStringLiteral("com.velmoran/vpn"), &m_appMessenger) {
    // Checked only in builds with assertions; without them a second container replaces the
    // registered one.
    Q_ASSERT_X(g_instance == nullptr, "AppContainer", "one container per process");
    BinaryMessenger::link(m_appMessenger, m_hostMessenger);
    g_instance = this;
}

AppContainer::~AppContainer() {
    // Requests still in flight end now, while everything their callers touch still exists; ended
    // later by the client's own destruction, they would resume callers already destroyed.
    if (m_apiClient) {
        m_apiClient->cancelAll();
    }
    // A container that was never the registered one leaves the pointer alone.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

AppContainer &AppContainer::instance() {
    // Code that can run before the container exists should ask hasInstance() first.
    Q_ASSERT_X(g_instance != nullptr, "AppContainer", "no container yet");
    return *g_instance;
}

bool AppContainer::hasInstance() {
    return g_instance != nullptr;
}

VelmoranApp &AppContainer::root() {
    if (!m_root) {
        m_root = std::make_unique<VelmoranApp>(*this);
        // The adopter captures this, so calling it creates the connection controller and its
        // dependencies if none exist yet.
        m_root->setTunnelAdopter([this] { vpn().adoptRunningTunnel(); });
    }
    return *m_root;
}

PreferencesStore &AppContainer::preferencesStore() {
    if (!m_preferencesStore) {
        m_preferencesStore = std::make_unique<SettingsPreferencesStore>();
    }
    return *m_preferencesStore;
}

void AppContainer::setPreferencesStore(std::unique_ptr<PreferencesStore> store) {
    m_preferencesStore = std::move(store);
}

StorageService &AppContainer::storage() {
    if (!m_storage) {
        m_storage = std::make_unique<StorageService>(std::make_unique<PlatformSecureStore>(),
                                                     preferencesStore());
    }
    return *m_storage;
}

ApiClient &AppContainer::apiClient() {
    if (!m_apiClient) {
        // Each credential is read through a call at request time, so a token stored after sign-in
        // is used without rebuilding the client.
        ApiCredentials credentials{
            [this] { return storage().getToken(); },
            [this] { return storage().getDeviceId(); },
            [] { return DeviceInfoHelper().getDeviceName(); },
        };
        // No timings are passed, so the client runs with default ApiTimings rather than m_timings.
        m_apiClient = std::make_unique<ApiClient>(Deployment::current().apiBaseUrl(),
                                                  std::move(credentials));
    }
    return *m_apiClient;
}

Router &AppContainer::router() {
    if (!m_router) {
        // The session is created first so the connect below has a live sender.
        AuthNotifier &session = auth();
        m_router = std::make_unique<Router>([this] { return sessionView(); });
        // Every session change, whatever changed, re-runs the redirect.
        connect(&session, &AuthNotifier::stateChanged, m_router.get(), &Router::refresh);
    }
    return *m_router;
}

SubscriptionReminders &AppContainer::reminders() {
    if (!m_reminders) {
        m_reminders = NotificationService::forPlatform();
    }
    return *m_reminders;
}

void AppContainer::setReminders(std::unique_ptr<SubscriptionReminders> reminders) {
    // The session keeps a reference to the reminders it was made with.
    if (m_auth) {
        qWarning("velmoran: reminders can only be replaced before the session exists");
        return;
    }
    m_reminders = std::move(reminders);
}

void AppContainer::settle() {
    if (m_auth) {
        // The wait is twice the logout deletion limit plus half a second; with a 3 s limit that is
        // 6.5 s.
        m_auth->settle(2 * m_timings.logoutDeleteLimit + std::chrono::milliseconds(500));
    }
}

AuthNotifier &AppContainer::auth() {
    if (!m_auth) {
        // Every argument is itself a lazy accessor, so building the session also builds the
        // client, storage and reminders when they are absent.
        m_auth = std::make_unique<AuthNotifier>(apiClient(), storage(), preferencesStore(),
                                                m_vpnChannel, reminders(), m_timings);
    }
    return *m_auth;
}

TvMode &AppContainer::tvMode() {
    if (!m_tvMode) {
        m_tvMode = std::make_unique<TvMode>(nullptr);
    }
    return *m_tvMode;
}

PingNotifier &AppContainer::ping() {
    if (!m_ping) {
        m_ping = std::make_unique<PingNotifier>(m_vpnChannel, m_timings);
    }
    return *m_ping;
}

AutoModeProvider &AppContainer::autoMode() {
    if (!m_autoMode) {
        m_autoMode = std::make_unique<AutoModeProvider>(preferencesStore());
    }
    return *m_autoMode;
}

GeoipDownloader &AppContainer::geoip() {
    if (!m_geoip) {
        m_geoip = std::make_unique<GeoipDownloader>(m_vpnChannel, Deployment::current().geoipUrl,
                                                    m_timings.geoipStallLimit);
    }
    return *m_geoip;
}

VpnNotifier &AppContainer::vpn() {
    if (!m_vpn) {
        m_vpn = std::make_unique<VpnNotifier>(apiClient(), storage(), preferencesStore(),
                                              m_vpnChannel, ping(), geoip(),
                                              Deployment::current().reachabilityHost, m_timings);
    }
    return *m_vpn;
}

ServersProvider &AppContainer::servers() {
    if (!m_servers) {
        m_servers = std::make_unique<ServersProvider>(apiClient(), vpn());
        // The load task starts here and is not awaited, so the first call returns before any list
        // arrives.
        auto fetch = m_servers->load(); // the list is fetched on first read
        Q_UNUSED(fetch);
    }
    return *m_servers;
}

DevicesProvider &AppContainer::devicesProvider() {
    if (!m_devicesProvider) {
        m_devicesProvider = std::make_unique<DevicesProvider>(apiClient());
    }
    return *m_devicesProvider;
}

DeepLinkService &AppContainer::deepLinks() {
    if (!m_deepLinks) {
        m_deepLinks = DeepLinkService::forContainer(*this);
    }
    return *m_deepLinks;
}

Router::Session AppContainer::sessionView() {
    // Creates the session if it is absent; the router sees only its loading and signed-in flags.
    const AuthState &state = auth().state();
    return Router::Session{state.isLoading(), state.signedIn()};
}

} // namespace velmoran
