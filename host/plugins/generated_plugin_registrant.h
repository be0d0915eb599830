#pragma once

#include <QString>

namespace velmoran {

class AppContainer;
class PluginRegistry;
class SingleInstance;

// What the launch knows that the plug-ins need.
struct LaunchContext final {
    QString initialLink;
    SingleInstance *instance = nullptr; // null when links from other instances are not received
};

// Registers the Linux plug-ins, in this order: deep links, device information, local
// notifications, secure storage, file-system paths, preferences, URL opening, web view,
// installed applications.
void registerGeneratedPlugins(PluginRegistry &registry, AppContainer &container,
                              const LaunchContext &launch);

} // namespace velmoran
