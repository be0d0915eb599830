#pragma once

#include "core/platform/method_channel.h"
#include "tcp_probe.h"
#include "tunnel/tunnel_status.h"

#include <QObject>
#include <QPointer>

#include <sys/types.h>

#include <chrono>
#include <memory>

namespace velmoran {

class ExtensionWatcher;
class MainWindow;
class StatusObserver;
class TunnelConnection;
class TunnelManager;
class TunnelPreferences;

// The host's life cycle: sets up the bridge channel once the window holds App, answers App's
// calls on it, drives the tunnel and reports its status changes as events.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *channelName = "com.velmoran/vpn";
    static constexpr const char *invalidStatusMessage = "VPN configuration invalid or not approved";

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Queues the channel set-up for the next turn of the event loop and starts loading the saved
    // tunnel configuration.
    void didFinishLaunching(MainWindow *window);
    // Closing the window while the tunnel is connected keeps the process running.
    [[nodiscard]] bool shouldTerminateAfterLastWindowClosed() const;
    [[nodiscard]] bool hasChannel() const noexcept { return m_channel != nullptr; }

    // Retries every 0.1 s until the window holds its view controller.
    void setupVpnChannel();

    // The tunnel manager.
    void loadVPNManager();
    void startVPN(const QString &config, const QString &serverIp, const MethodReply &reply);
    void stopVPN(const MethodReply &reply);
    void getStatus(const MethodReply &reply) const;
    [[nodiscard]] bool hasVpnManager() const noexcept { return m_vpnManager != nullptr; }

    // The status observer.
    void observeVPNStatus();
    void handleStatusChange();
    [[nodiscard]] int lastReportedStatus() const noexcept { return m_lastReportedStatus; }
    [[nodiscard]] bool isPollingStatus() const;
    void setStatusPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

Q_SIGNALS:
    // The launch load has finished, whatever it found.
    void vpnManagerLoaded();

private:
    void handleCall(const MethodCall &call, const MethodReply &reply);
    void startTunnel(const QString &config, const QString &serverIp, const MethodReply &reply);
    void failStart(const QString &code, const QString &message, const MethodReply &reply);
    void ping(const QVariant &arguments, const MethodReply &reply);
    void replyContainerPath(const MethodReply &reply);
    void sendEvent(const QString &name, const QVariant &argument = {});
    void watchExtension(pid_t pid);
    void onExtensionExited(pid_t pid);

    QPointer<MainWindow> m_window;
    std::unique_ptr<MethodChannel> m_channel;
    std::unique_ptr<TunnelPreferences> m_preferences;
    std::unique_ptr<TunnelConnection> m_connection;
    std::unique_ptr<TunnelManager> m_vpnManager;
    std::unique_ptr<StatusObserver> m_statusObserver;
    std::unique_ptr<ExtensionWatcher> m_extensionWatcher;
    int m_lastReportedStatus = int(TunnelStatus::Invalid);
    std::chrono::milliseconds m_pollInterval{500};
    TcpProbe m_probe;
};

} // namespace velmoran
