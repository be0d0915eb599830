#include "main.h"

#include "app_container.h"
#include "core/widgets/flag_image_provider.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QUrl>

namespace velmoran {

namespace {
// When no frame comes (a window never shown), start-up runs after this anyway.
constexpr int startWithoutFrameMs = 1000;
}

void prepareEngine(QQmlEngine &engine) {
    // Compiled-in modules live under qrc:/qt/qml; Qt 6.4 does not search there on its own.
    // The Material style and its dark colours come from :/qtquickcontrols2.conf.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("flags"), new FlagImageProvider);
}

void runApp(QQuickView &view, AppContainer &container) {
    prepareEngine(*view.engine());

    VelmoranApp &root = container.root();
    view.setTitle(root.title());
    view.setColor(root.theme().pageBackground);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velmoran/Main.qml")));
    // The splash needs none of the start-up work, and that work begins with blocking calls on
    // the session bus (the keyring's presence): it waits until the first frame is out.
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &root,
        [&root, &view] {
            root.start();
            if (QObject *shell = view.rootObject()) {
                QMetaObject::invokeMethod(shell, "preloadScreens");
            }
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(startWithoutFrameMs, &root, [&root] { root.start(); });
}

} // namespace velmoran
