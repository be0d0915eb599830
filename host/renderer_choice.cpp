/*
 * Picks the Qt Quick graphics backend from environment variables and the presence of GPU render
 * nodes. It switches to the software renderer only when that is the choice.
 */
#include "renderer_choice.h"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace velmoran {

RendererChoice::Renderer RendererChoice::choose(const QString &setting, const QString &quickBackend,
                                                bool softwareGlForced,
                                                const QStringList &renderNodes) {
    if (!quickBackend.isEmpty()) {
        return Renderer::Default;
    }
    if (setting == QLatin1String("software")) {
        return Renderer::Software;
    }
    if (setting == QLatin1String("gpu")) {
        return Renderer::Default;
    }
    // The automatic path also takes any unrecognised setting. An empty setting with no render node
    // gives Software, and so does LIBGL_ALWAYS_SOFTWARE.
    return softwareGlForced || renderNodes.isEmpty() ? Renderer::Software : Renderer::Default;
}

QStringList RendererChoice::renderNodes() {
    // Device nodes are not regular files, so QDir::System is needed to list them. A missing
    // /dev/dri gives an empty list.
    return QDir(QStringLiteral("/dev/dri"))
        .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
}

void RendererChoice::apply() {
    const QString softwareGl = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE");
    const bool forced = softwareGl == QLatin1String("1") || softwareGl == QLatin1String("true");
    const Renderer renderer =
        choose(qEnvironmentVariable("VELMORAN_RENDERER").trimmed().toLower(),
               qEnvironmentVariable("QT_QUICK_BACKEND"), forced, renderNodes());
    if (renderer == Renderer::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

} // namespace velmoran
