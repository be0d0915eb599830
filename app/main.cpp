#include "main.h"

#include "app_container.h"
#include "core/widgets/flag_image_provider.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

namespace velmoran {

void runApp(QQuickView &view, AppContainer &container) {
    // Compiled-in modules live under qrc:/qt/qml; Qt 6.4 does not search there on its own.
    // The Material style and its dark colours come from :/qtquickcontrols2.conf.
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.engine()->addImageProvider(QStringLiteral("flags"), new FlagImageProvider);

    VelmoranApp &root = container.root();
    view.setTitle(root.title());
    view.setColor(root.theme().pageBackground);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velmoran/Main.qml")));
    root.start();
}

} // namespace velmoran
