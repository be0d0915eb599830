/*
 * Builds the settings screens' context from the application container and the current deployment.
 * It keeps the run-wide kill-switch and plan holders as direct children of the container, found by
 * type and created on first request. Opening an address goes through the URL opener plug-in found
 * in the current plug-in registry.
 */
#include "settings_context.h"

#include "kill_switch_provider.h"
#include "plans_provider.h"

#include "app_container.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/url_opener.h"
#include "core/services/vpn_notifier.h"
#include "core/utils/deployment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace velmoran {
namespace {

Q_LOGGING_CATEGORY(lcSettings, "velmoran.settings")

// The settings holders hang off the container, so they live exactly as long as the run.
template <typename Holder, typename Make>
Holder &childHolder(Make make) {
    AppContainer &container = AppContainer::instance();
    // The lookup matches by type only, with no name filter and among direct children only, so a
    // holder made by an earlier call is found and reused.
    auto *holder = container.findChild<Holder *>(QString(), Qt::FindDirectChildrenOnly);
    if (holder == nullptr) {
        holder = make(container);
        // Without this parent the next lookup would not find the holder, and a new one would be
        // made on each call; the container also deletes it.
        holder->setParent(&container);
    }
    return *holder;
}

} // namespace

KillSwitchProvider &SettingsContext::killSwitchProvider() {
    return childHolder<KillSwitchProvider>([](AppContainer &) { return new KillSwitchProvider; });
}

PlansProvider &SettingsContext::plansProvider() {
    return childHolder<PlansProvider>(
        [](AppContainer &container) { return new PlansProvider(container.apiClient()); });
}

bool SettingsContext::openWithPlugin(const QUrl &url) {
    PluginRegistry *registry = PluginRegistry::current();
    UrlOpener *opener = registry != nullptr
                            ? registry->find<UrlOpener>(QString::fromLatin1(UrlOpener::pluginName))
                            : nullptr;
    // A missing registry, a missing plug-in and an invalid URL all end here; only the host and
    // path are logged, never the query.
    if (opener == nullptr || !url.isValid()) {
        qCWarning(lcSettings) << "cannot open" << url.host() << url.path();
        return false;
    }
    return opener->openUrl(url);
}

SettingsContext SettingsContext::fromContainer() {
    AppContainer &container = AppContainer::instance();
    const Deployment &deployment = Deployment::current();
    SettingsContext context;
    context.api = &container.apiClient();
    context.auth = &container.auth();
    context.preferences = &container.preferencesStore();
    context.killSwitch = &killSwitchProvider();
    context.plans = &plansProvider();
    // The lambda captures the container by reference and asks it for the VPN each time it runs,
    // not when the context is built.
    context.disconnectVpn = [&container] { return container.vpn().disconnect(); };
    context.openUrl = &SettingsContext::openWithPlugin;
    context.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    context.telegram = TelegramOAuth::fromDeployment(deployment);
    context.accountUrl = deployment.accountUrl;
    context.privacyUrl = deployment.privacyUrl;
    context.termsUrl = deployment.termsUrl;
    return context;
}

} // namespace velmoran
