/*
 * Links App's method channel to the tunnel. The channel is created once the window's view
 * controller exists, each call is routed by method name, and TunnelManager, TunnelConnection and
 * the container directory are used to start or stop the extension. Status changes reach App as
 * events from two sources: the status observer watching the container's status file and the
 * extension watcher reporting the process's exit. m_lastReportedStatus suppresses repeated
 * reports, and nothing is read or reported while there is no manager.
 */
#include "app_delegate.h"

#include "container_directory.h"
#include "core/utils/deployment.h"
#include "main_window.h"
#include "tunnel/extension_watcher.h"
#include "tunnel/status_observer.h"
#include "tunnel/tunnel_connection.h"
#include "tunnel/tunnel_manager.h"
#include "tunnel/tunnel_preferences.h"
#include "view_controller.h"

#include <QLoggingCategory>
#include <QTimer>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcHost, "velmoran.host")
constexpr int channelRetryMs = 100;

// Any value that is not a string, including a missing key or arguments that are not a map, yields
// an empty string.
QString textMember(const QVariant &arguments, const char *key) {
    const QVariant value = arguments.toMap().value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// "<operation>: <description> (code=<number>)"
QString failureMessage(const char *operation, const Error &error) {
    // error.details is read as an integer, so a missing or non-numeric value shows as code=0.
    return QStringLiteral("%1: %2 (code=%3)")
        .arg(QString::fromLatin1(operation), error.message, QString::number(error.details.toInt()));
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent),
      m_preferences(std::make_unique<TunnelPreferences>(TunnelPreferences::defaultDirectory())),
      m_connection(std::make_unique<TunnelConnection>(ContainerDirectory::path())),
      m_extensionWatcher(std::make_unique<ExtensionWatcher>()) {
    connect(m_extensionWatcher.get(), &ExtensionWatcher::exited, this,
            &AppDelegate::onExtensionExited);
}

AppDelegate::~AppDelegate() {
    if (m_channel) {
        m_channel->setMethodCallHandler({});
    }
}

void AppDelegate::didFinishLaunching(MainWindow *window) {
    m_window = window;
    QTimer::singleShot(0, this, &AppDelegate::setupVpnChannel);
    // Completes on a later turn, as the system's preferences do: "status" says disconnected
    // until then.
    QTimer::singleShot(0, this, &AppDelegate::loadVPNManager);
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed() const {
    // With no manager nothing was loaded or started, so quitting leaves no tunnel behind.
    return !m_vpnManager || m_vpnManager->connection().status() != TunnelStatus::Connected;
}

void AppDelegate::setupVpnChannel() {
    ViewController *controller = m_window.isNull() ? nullptr : m_window->viewController();
    if (controller == nullptr) {
        // The retry captures a QPointer, so a delegate destroyed in the meantime ends the retries
        // instead of being called.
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
            // A call that arrives after the delegate is gone is still answered, with
            // notImplemented.
            reply.notImplemented();
            return;
        }
        self->handleCall(call, reply);
    });
    qCInfo(lcHost).noquote() << "[VPN] channel ready";
}

void AppDelegate::handleCall(const MethodCall &call, const MethodReply &reply) {
    if (call.method == QStringLiteral("start")) {
        startVPN(textMember(call.arguments, "config"), textMember(call.arguments, "serverIp"),
                 reply);
    } else if (call.method == QStringLiteral("stop")) {
        stopVPN(reply);
    } else if (call.method == QStringLiteral("status")) {
        getStatus(reply);
    } else if (call.method == QStringLiteral("ping")) {
        ping(call.arguments, reply);
    } else if (call.method == QStringLiteral("getContainerPath")) {
        replyContainerPath(reply);
    } else {
        // Unknown method names get notImplemented.
        reply.notImplemented();
    }
}

void AppDelegate::loadVPNManager() {
    auto saved = m_preferences->loadAll();
    // A failed load and an empty one both leave no manager, so "status" reports disconnected.
    if (saved.ok() && !saved.value().isEmpty()) {
        // Only the first saved configuration is used.
        m_vpnManager = std::make_unique<TunnelManager>(saved.value().constFirst(), *m_preferences,
                                                       *m_connection);
        // A tunnel left by an earlier run: its end must reach App like any other.
        if (const auto pid = m_connection->runningPid()) {
            watchExtension(*pid);
        }
    } else {
        m_vpnManager.reset();
    }
    Q_EMIT vpnManagerLoaded();
}

void AppDelegate::startVPN(const QString &config, const QString &serverIp,
                           const MethodReply &reply) {
    // The configuration carries the account's credentials: only its length is logged.
    qCInfo(lcHost).noquote() << QStringLiteral("[VPN] startVPN called, serverIp=%1, configLen=%2")
                                    .arg(serverIp)
                                    .arg(config.size());
    // The preferences are loaded again on every start; a load error is answered as LOAD_ERROR
    // without touching the current manager.
    auto saved = m_preferences->loadAll();
    if (!saved.ok()) {
        qCWarning(lcHost).noquote() << "[VPN] loadAllFromPreferences error: " + saved.error().message;
        reply.error(QStringLiteral("LOAD_ERROR"), saved.error().message);
        return;
    }
    qCInfo(lcHost).noquote() << QStringLiteral("[VPN] loaded %1 managers").arg(saved.value().size());
    // The first saved configuration is reused, or a new one is created when none is saved; the new
    // manager replaces m_vpnManager only after saving succeeds, so a failed save keeps the
    // previous one.
    auto manager = std::make_unique<TunnelManager>(saved.value().isEmpty()
                                                       ? TunnelConfiguration::create()
                                                       : saved.value().constFirst(),
                                                   *m_preferences, *m_connection);
    manager->configuration().prepareForStart(serverIp);
    if (const auto written = manager->save(); !written.ok()) {
        failStart(QStringLiteral("SAVE_ERROR"), failureMessage("saveToPreferences", written.error()),
                  reply);
        return;
    }
    // A failed reload is only logged; the start goes on with the configuration just saved.
    if (const auto reloaded = manager->reload(); !reloaded.ok()) {
        qCWarning(lcHost).noquote() << "[VPN] loadFromPreferences error: " + reloaded.error().message;
    }
    m_vpnManager = std::move(manager);
    // This runs before the launch, so the poll interval and the watched paths are already set when
    // the extension starts writing.
    observeVPNStatus();
    startTunnel(config, serverIp, reply);
}

void AppDelegate::startTunnel(const QString &config, const QString &serverIp,
                              const MethodReply &reply) {
    // ensure() gives no path when the directory cannot be made; the failure is reported with
    // EACCES as its code.
    if (!ContainerDirectory::ensure()) {
        failStart(QStringLiteral("START_ERROR"),
                  failureMessage("startVPNTunnel", Error{{}, QStringLiteral("No container directory"), EACCES}),
                  reply);
        return;
    }
    const QVariantMap options{{QStringLiteral("config"), config},
                              {QStringLiteral("serverIp"), serverIp}};
    QPointer<AppDelegate> self(this);
    m_connection->start(Deployment::current().tunnelExtension, options,
                        [self, reply](const Result<bool> &started) {
                            if (started.ok()) {
                                if (!self.isNull()) {
                                    self->watchExtension(self->m_connection->launchedPid());
                                }
                                // "pending" only means the launch succeeded; whether the tunnel
                                // connects arrives later as a status event.
                                reply.success(QStringLiteral("pending"));
                            } else if (!self.isNull()) {
                                self->failStart(QStringLiteral("START_ERROR"),
                                                failureMessage("startVPNTunnel", started.error()),
                                                reply);
                            }
                        });
}

// App keeps the later of the two texts: the event goes out before the reply.
void AppDelegate::failStart(const QString &code, const QString &message, const MethodReply &reply) {
    sendEvent(QStringLiteral("vpn_error"), message);
    reply.error(code, message);
}

void AppDelegate::stopVPN(const MethodReply &reply) {
    if (m_vpnManager) {
        // Only the manager's connection is asked to stop; the reply says "stopped" at once, even
        // with no manager, and the actual end arrives as a status event.
        m_vpnManager->connection().stop();
    }
    reply.success(QStringLiteral("stopped"));
}

void AppDelegate::getStatus(const MethodReply &reply) const {
    const TunnelStatus status =
        m_vpnManager ? m_vpnManager->connection().status() : TunnelStatus::Disconnected;
    reply.success(tunnelStatusText(status));
}

void AppDelegate::observeVPNStatus() {
    // The observer is created once and reused across starts; only the interval and the watched
    // paths are set again on each call.
    if (!m_statusObserver) {
        m_statusObserver = std::make_unique<StatusObserver>();
        connect(m_statusObserver.get(), &StatusObserver::statusMayHaveChanged, this,
                &AppDelegate::handleStatusChange);
    }
    m_statusObserver->setPollInterval(m_pollInterval);
    // The directory is watched, so it must exist before the extension writes into it.
    if (!ContainerDirectory::ensure()) {
        qCWarning(lcHost).noquote() << "[VPN] container directory unavailable";
    }
    m_statusObserver->observe(m_connection->directory(), m_connection->statusPath());
}

bool AppDelegate::isPollingStatus() const {
    return m_statusObserver && m_statusObserver->isPolling();
}

void AppDelegate::handleStatusChange() {
    if (!m_vpnManager) {
        return;
    }
    // Compared as an int with the last reported value, which starts as Invalid, so a first reading
    // of Invalid is not reported.
    const int status = int(m_vpnManager->connection().status());
    if (status == m_lastReportedStatus) {
        return;
    }
    m_lastReportedStatus = status;
    qCInfo(lcHost).noquote() << QStringLiteral("[VPN] status → %1").arg(status);
    // Each settled state stops polling before its event goes out; connecting, reasserting and
    // disconnecting leave polling running.
    const auto settle = [this](const QString &event, const QVariant &argument = {}) {
        if (m_statusObserver) {
            m_statusObserver->stopPolling();
        }
        sendEvent(event, argument);
    };
    switch (TunnelStatus(status)) {
    case TunnelStatus::Invalid:
        settle(QStringLiteral("vpn_error"), QString::fromLatin1(invalidStatusMessage));
        break;
    case TunnelStatus::Disconnected:
        settle(QStringLiteral("vpn_disconnected"));
        break;
    case TunnelStatus::Connected:
        settle(QStringLiteral("vpn_connected"));
        break;
    default:
        break; // connecting, reasserting, disconnecting: logged only
    }
}

void AppDelegate::watchExtension(pid_t pid) {
    m_extensionWatcher->watch(pid);
}

// A killed extension leaves its last word behind ("connected"): the status is read again now
// that the process is gone, and the pid file that names it goes.
void AppDelegate::onExtensionExited(pid_t pid) {
    qCInfo(lcHost).noquote() << QStringLiteral("[VPN] extension %1 exited").arg(pid);
    m_connection->forgetExited(pid);
    handleStatusChange();
}

void AppDelegate::sendEvent(const QString &name, const QVariant &argument) {
    if (m_channel) {
        // Events raised before the channel exists are dropped.
        m_channel->notify(name, argument);
    }
}

void AppDelegate::ping(const QVariant &arguments, const MethodReply &reply) {
    // The reply carries the elapsed milliseconds, narrowed to int.
    m_probe.ping(TcpProbe::Request::fromArguments(arguments),
                 [reply](qint64 elapsedMs) { reply.success(int(elapsedMs)); });
}

void AppDelegate::replyContainerPath(const MethodReply &reply) {
    // ensure() creates the directory and also returns its path; on failure App gets a null value
    // rather than an error.
    const auto path = ContainerDirectory::ensure();
    if (!path) {
        qCWarning(lcHost).noquote() << "[VPN] container directory unavailable";
    }
    reply.success(path ? QVariant(*path) : QVariant());
}

} // namespace velmoran
