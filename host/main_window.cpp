/*
 * Builds the application's single fixed-size window: the view controller comes first, then
 * placement on screen, the size limits and the Linux plug-ins; the destructor clears the scene
 * source before the members are destroyed.
 */
#include "main_window.h"

#include "app_container.h"
#include "view_controller.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmoran {

MainWindow::MainWindow(QWindow *parent) : MainWindow(LaunchContext{}, parent) {}

MainWindow::MainWindow(const LaunchContext &launch, QWindow *parent) : QQuickView(parent) {
    // Created before registration, which reads the storage and preferences stores from this
    // controller's container.
    m_viewController = std::make_unique<ViewController>(*this);
    placeOnScreen();
    // Equal minimum and maximum: window managers offer no resizing.
    setMinimumSize(QSize(width, height));
    setMaximumSize(QSize(width, height));
    registerGeneratedPlugins(m_plugins, m_viewController->container(), launch);
}

MainWindow::~MainWindow() {
    // The scene goes before the state it binds to.
    setSource(QUrl());
}

void MainWindow::placeOnScreen() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        resize(width, height);
        return;
    }
    const QRect available = screen->availableGeometry();
    // Example: a 1920 x 1040 available area at (0, 0) gives x = 960 - 195 = 765 and y = 520 - 390
    // = 130.
    setGeometry(available.x() + available.width() / 2 - width / 2,
                available.y() + available.height() / 2 - height / 2, width, height);
}

} // namespace velmoran
