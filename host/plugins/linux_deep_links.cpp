/*
 * Keeps the launch's link and re-emits links from the single-instance signal as this source's own
 * signal.
 */
#include "plugins/linux_deep_links.h"

#include "plugins/single_instance.h"

namespace velmoran {

LinuxDeepLinks::LinuxDeepLinks(QString initialLink, SingleInstance *instance, QObject *parent)
    : DeepLinkSource(parent), m_initialLink(std::move(initialLink)) {
    if (instance != nullptr) {
        connect(instance, &SingleInstance::linkReceived, this, &DeepLinkSource::linkReceived);
    }
}

QString LinuxDeepLinks::linkFromArguments(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Index 0, the program itself, is never checked; with no argument that lacks a leading
        // '-', the result is empty.
        if (!arguments.at(i).startsWith(QLatin1Char('-'))) {
            return arguments.at(i);
        }
    }
    return {};
}

} // namespace velmoran
