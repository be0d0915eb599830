#pragma once

#include "telegram_oauth.h"

#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>

namespace velmoran {

class ApiClient;
class AuthNotifier;
class KillSwitchProvider;
class PlansProvider;
class PreferencesStore;

// What the settings screens work with: the process-wide holders (never owned here), the
// platform's browser and clipboard, and the deployment's pages. Screens take it from the
// container; tests build their own.
struct SettingsContext final {
    ApiClient *api = nullptr;
    AuthNotifier *auth = nullptr;
    PreferencesStore *preferences = nullptr;
    KillSwitchProvider *killSwitch = nullptr;
    PlansProvider *plans = nullptr;
    // Stops the tunnel before signing out; nothing to stop when not set.
    std::function<QCoro::Task<>()> disconnectVpn;
    // Whether the browser took the address.
    std::function<bool(const QUrl &)> openUrl;
    std::function<void(const QString &)> copyText;
    TelegramOAuth telegram;
    QString accountUrl;
    QString privacyUrl;
    QString termsUrl;

    [[nodiscard]] static SettingsContext fromContainer();
    // The run's `killSwitchProvider` and `plansProvider`, created on first use.
    [[nodiscard]] static KillSwitchProvider &killSwitchProvider();
    [[nodiscard]] static PlansProvider &plansProvider();

    // Opens through the host's URL opener plug-in; false when there is none.
    [[nodiscard]] static bool openWithPlugin(const QUrl &url);
};

} // namespace velmoran
