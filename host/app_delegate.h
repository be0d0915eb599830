#pragma once

#include "core/platform/method_channel.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace velmoran {

class MainWindow;

// The host's life cycle: sets up the bridge channel once the window holds App, and answers
// App's calls on it.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *channelName = "com.velmoran/vpn";

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Queues the channel set-up for the next turn of the event loop.
    void didFinishLaunching(MainWindow *window);
    [[nodiscard]] bool shouldTerminateAfterLastWindowClosed() const;
    [[nodiscard]] bool hasChannel() const noexcept { return m_channel != nullptr; }

    // Retries every 0.1 s until the window holds its view controller.
    void setupVpnChannel();

private:
    void handleCall(const MethodCall &call, const MethodReply &reply);
    void replyContainerPath(const MethodReply &reply);

    QPointer<MainWindow> m_window;
    std::unique_ptr<MethodChannel> m_channel;
};

} // namespace velmoran
