#include "main.h"

#include "app_container.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QUrl>

namespace velmoran {

void runApp(QQuickView &view, AppContainer &container) {
    // Compiled-in modules live under qrc:/qt/qml; Qt 6.4 does not search there on its own.
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    VelmoranApp &root = container.root();
    view.setTitle(root.title());
    view.setColor(root.theme().pageBackground);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velmoran/Main.qml")));
    root.start();
}

} // namespace velmoran
