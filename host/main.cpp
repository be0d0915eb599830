#include "app_delegate.h"
#include "main_window.h"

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

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("velmoran"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmoran"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmoran"));

    velmoran::MainWindow window;
    velmoran::AppDelegate delegate;
    if (qEnvironmentVariableIsSet("VELMORAN_BENCH_FIRST_FRAME")) {
        reportFirstFrameAndQuit(window);
    }
    window.show();
    delegate.didFinishLaunching(&window);
    return QGuiApplication::exec();
}
