#include "app_delegate.h"

#include "container_directory.h"
#include "main_window.h"
#include "view_controller.h"

#include <QLoggingCategory>
#include <QTimer>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcHost, "velmoran.host")
constexpr int channelRetryMs = 100;
} // namespace

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {}

AppDelegate::~AppDelegate() {
    if (m_channel) {
        m_channel->setMethodCallHandler({});
    }
}

void AppDelegate::didFinishLaunching(MainWindow *window) {
    m_window = window;
    QTimer::singleShot(0, this, &AppDelegate::setupVpnChannel);
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed() const {
    return true;
}

void AppDelegate::setupVpnChannel() {
    ViewController *controller = m_window.isNull() ? nullptr : m_window->viewController();
    if (controller == nullptr) {
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(channelRetryMs, this, [self] {
            if (!self.isNull()) {
                self->setupVpnChannel();
            }
        });
        return;
    }
    m_channel = std::make_unique<MethodChannel>(QString::fromLatin1(channelName),
                                                &controller->binaryMessenger());
    QPointer<AppDelegate> self(this);
    m_channel->setMethodCallHandler([self](const MethodCall &call, const MethodReply &reply) {
        if (self.isNull()) {
            reply.notImplemented();
            return;
        }
        self->handleCall(call, reply);
    });
    qCInfo(lcHost).noquote() << "[VPN] channel ready";
}

void AppDelegate::handleCall(const MethodCall &call, const MethodReply &reply) {
    if (call.method == QStringLiteral("stop")) {
        reply.success(QStringLiteral("stopped"));
    } else if (call.method == QStringLiteral("status")) {
        reply.success(QStringLiteral("disconnected"));
    } else if (call.method == QStringLiteral("getContainerPath")) {
        replyContainerPath(reply);
    } else {
        reply.notImplemented();
    }
}

void AppDelegate::replyContainerPath(const MethodReply &reply) {
    const auto path = ContainerDirectory::ensure();
    if (!path) {
        qCWarning(lcHost).noquote() << "[VPN] container directory unavailable";
    }
    reply.success(path ? QVariant(*path) : QVariant());
}

} // namespace velmoran
