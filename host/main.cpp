#include "app_delegate.h"
#include "app_container.h"
#include "automation/automation_server.h"
#include "view_controller.h"
#include "main_window.h"
#include "renderer_choice.h"
#include "plugins/linux_deep_links.h"
#include "plugins/reminder_command.h"
#include "plugins/reminder_schedule.h"
#include "plugins/single_instance.h"
#include "tray_icon.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QTextStream>

#include <memory>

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

// The automation interface, only when the command line or the environment asks for it.
// Prints the address it listens on, so a driver that asked for port 0 learns the port.
std::unique_ptr<velmoran::AutomationServer> startAutomation(velmoran::MainWindow &window,
                                                            const QString &requested) {
    using velmoran::AutomationAddress;
    const velmoran::Result<AutomationAddress> address = AutomationAddress::parse(requested);
    if (!address) {
        QTextStream(stderr) << address.error().message << Qt::endl;
        return nullptr;
    }
    velmoran::Router &router = window.viewController()->container().router();
    auto server = std::make_unique<velmoran::AutomationServer>(window, [&router, &window] {
        return QJsonObject{{"location", router.location()},
                           {"matched", router.matchedLocation()},
                           {"screen", router.screen()},
                           {"windowVisible", window.isVisible()}};
    });
    const velmoran::Result<quint16> port = server->listen(*address);
    if (!port) {
        QTextStream(stderr) << "automation: " << port.error().message << Qt::endl;
        return nullptr;
    }
    QTextStream(stdout) << "automation listening on " << address->host.toString() << ':' << *port
                        << Qt::endl;
    return server;
}

void bringToFront(velmoran::MainWindow &window) {
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace

namespace {

// The reminder timers' command: no window, no display needed.
int showReminder(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmoran"));
    const auto id = velmoran::ReminderCommand::requested(QCoreApplication::arguments());
    return velmoran::ReminderCommand::run(id.value_or(QString()),
                                          velmoran::ReminderSchedule(velmoran::ReminderSchedule::defaultPath()));
}

bool asksForReminder(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], velmoran::ReminderCommand::option) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[]) {
    if (asksForReminder(argc, argv)) {
        return showReminder(argc, argv);
    }
    velmoran::RendererChoice::apply();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("velmoran"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmoran"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmoran"));

    // A second `velmoran [link]` hands over to the running one and leaves.
    const QStringList arguments = QCoreApplication::arguments();
    const QString link = velmoran::LinuxDeepLinks::linkFromArguments(
        velmoran::AutomationAddress::withoutSwitch(arguments));
    velmoran::SingleInstance instance;
    if (instance.forwardOrListen(link)) {
        return 0;
    }

    velmoran::MainWindow window(velmoran::LaunchContext{link, &instance});
    velmoran::AppDelegate delegate;
    velmoran::TrayIcon tray;
    QObject::connect(&instance, &velmoran::SingleInstance::activationRequested, &window,
                     [&window] { bringToFront(window); });
    // A link is something to look at: from the tray too, the window comes back with it.
    QObject::connect(&instance, &velmoran::SingleInstance::linkReceived, &window,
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
    std::unique_ptr<velmoran::AutomationServer> automation;
    if (const auto requested = velmoran::AutomationAddress::requested(
            arguments, QProcessEnvironment::systemEnvironment())) {
        automation = startAutomation(window, *requested);
        if (automation == nullptr) {
            return 2;
        }
    }
    window.show();
    delegate.didFinishLaunching(&window);
    const int code = QGuiApplication::exec();
    // A sign-out still removing the session from the keyring finishes before the process goes.
    window.viewController()->container().settle();
    return code;
}
