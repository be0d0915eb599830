/*
 * Fills the plug-in registry with the Linux implementations, each under its interface's plugin
 * name. Most are new shared objects created here. The secure store and the preferences store come
 * from the application container and are added with addUnowned.
 */
#include "plugins/generated_plugin_registrant.h"

#include "app_container.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/preferences_plugin.h"
#include "core/platform/secure_storage.h"
#include "core/storage/storage_service.h"
#include "plugins/linux_deep_links.h"
#include "plugins/linux_device_info.h"
#include "plugins/linux_file_system_paths.h"
#include "plugins/linux_installed_applications.h"
#include "plugins/linux_notifications.h"
#include "plugins/linux_url_opener.h"
#include "plugins/linux_web_view.h"

namespace velmoran {

void registerGeneratedPlugins(PluginRegistry &registry, AppContainer &container,
                              const LaunchContext &launch) {
    // Each interface's plugin name is a Latin-1 C string, turned into the QString key the registry
    // takes.
    const auto name = [](const char *text) { return QString::fromLatin1(text); };
    // The deep-link source gets the link from this launch. When the instance pointer is non-null,
    // it also relays the links that later launches forward.
    registry.add<DeepLinkSource>(name(DeepLinkSource::pluginName),
                                 std::make_shared<LinuxDeepLinks>(launch.initialLink, launch.instance));
    // The other plug-ins use their default constructors, so device info reads /etc/machine-info
    // and notifications use the default schedule file and this program's own path for their
    // timers.
    registry.add<DeviceInfo>(name(DeviceInfo::pluginName), std::make_shared<LinuxDeviceInfo>());
    registry.add<LocalNotifications>(name(LocalNotifications::pluginName),
                                     std::make_shared<LinuxNotifications>());
    // The two stores are App's own; the registry only points at them.
    registry.addUnowned<SecureStore>(name(SecureStorage::pluginName), container.storage().secureStore());
    registry.add<FileSystemPaths>(name(FileSystemPaths::pluginName),
                                  std::make_shared<LinuxFileSystemPaths>());
    registry.addUnowned<PreferencesStore>(name(PreferencesPlugin::pluginName),
                                          container.preferencesStore());
    registry.add<UrlOpener>(name(UrlOpener::pluginName), std::make_shared<LinuxUrlOpener>());
    registry.add<WebView>(name(WebView::pluginName), std::make_shared<LinuxWebView>());
    registry.add<InstalledApplications>(name(InstalledApplications::pluginName),
                                        std::make_shared<LinuxInstalledApplications>());
}

} // namespace velmoran
