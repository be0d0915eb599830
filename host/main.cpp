#include "app_delegate.h"
#include "main_window.h"
#include "plugins/linux_deep_links.h"
#include "plugins/single_instance.h"
#include "tray_icon.h"

#include <QGuiApplication>
#include <QTextStream>

namespace {

// For the start-up benchmark: report the first rendered frame on stdout and leave.
void reportFirstFrameAndQuit(velmoran::MainWindow &window) {
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [] {
            QTextStream(stdout) << "first frame" << Qt::endl;
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
}

void bringToFront(velmoran::MainWindow &window) {
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("velmoran"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmoran"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmoran"));

    // A second `velmoran [link]` hands over to the running one and leaves.
    const QString link = velmoran::LinuxDeepLinks::linkFromArguments(QCoreApplication::arguments());
    velmoran::SingleInstance instance;
    if (instance.forwardOrListen(link)) {
        return 0;
    }

    velmoran::MainWindow window(velmoran::LaunchContext{link, &instance});
    velmoran::AppDelegate delegate;
    velmoran::TrayIcon tray;
    QObject::connect(&instance, &velmoran::SingleInstance::activationRequested, &window,
                     [&window] { bringToFront(window); });
    QObject::connect(&tray, &velmoran::TrayIcon::openRequested, &window,
                     [&window] { bringToFront(window); });
    QObject::connect(&tray, &velmoran::TrayIcon::quitRequested, &application,
                     &QCoreApplication::quit);
    // The window closing ends the process, unless the tunnel is up: then a tray icon stays.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &delegate, [&] {
        if (delegate.shouldTerminateAfterLastWindowClosed()) {
            QCoreApplication::quit();
        } else {
            tray.show();
        }
    });
    QObject::connect(&window, &QWindow::visibleChanged, &tray, [&tray](bool visible) {
        if (visible) {
            tray.hide();
        }
    });

    if (qEnvironmentVariableIsSet("VELMORAN_BENCH_FIRST_FRAME")) {
        reportFirstFrameAndQuit(window);
    }
    window.show();
    delegate.didFinishLaunching(&window);
    return QGuiApplication::exec();
}
