/*
 * Finds the URL opener plug-in in the current plug-in registry and passes the link to it, logging
 * under its own category when there is no opener or the URL is invalid.
 */
#include "link_opener.h"

#include "core/platform/plugin_registry.h"
#include "core/platform/url_opener.h"

#include <QLoggingCategory>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcLinks, "velmoran.links")
}

bool LinkOpener::open(const QUrl &url) {
    PluginRegistry *registry = PluginRegistry::current();
    UrlOpener *opener = registry != nullptr
                            ? registry->find<UrlOpener>(QString::fromLatin1(UrlOpener::pluginName))
                            : nullptr;
    // An invalid URL is refused here without reaching the plug-in.
    if (opener == nullptr || !url.isValid()) {
        qCWarning(lcLinks) << "no way to open" << url.toDisplayString();
        return false;
    }
    return opener->openUrl(url);
}

} // namespace velmoran
