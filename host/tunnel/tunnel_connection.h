#pragma once

#include "core/utils/result.h"
#include "tunnel/tunnel_status.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace velmoran {

// The running side of the tunnel: the extension process and the files it shares with the host in
// one directory (its options, its pid, its status word). Status is read from the files each time,
// so a host started later finds a tunnel that an earlier run left running.
class TunnelConnection final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *optionsFileName = "tunnel-options.json";
    static constexpr const char *statusFileName = "tunnel.status";
    static constexpr const char *pidFileName = "tunnel.pid";
    using StartDone = std::function<void(Result<bool>)>;
    // The extension gives its engine 3 s to stop before killing it.
    static constexpr std::chrono::milliseconds defaultPreviousStopTimeout{5000};

    explicit TunnelConnection(QString directory, QObject *parent = nullptr);

    [[nodiscard]] const QString &directory() const noexcept { return m_directory; }
    [[nodiscard]] QString optionsPath() const;
    [[nodiscard]] QString statusPath() const;
    [[nodiscard]] QString pidPath() const;

    [[nodiscard]] TunnelStatus status() const;
    // The extension's pid while it runs.
    [[nodiscard]] std::optional<pid_t> runningPid() const;

    // The pid of the extension this connection launched last; 0 before the first launch.
    [[nodiscard]] pid_t launchedPid() const noexcept { return m_launchedPid; }

    // Writes `options` (mode 0600) and launches `extension` in its own session with the options
    // path as its one argument. An extension still running is asked to stop first and given
    // `previousStopTimeout` to go (longer than the extension's own bound for stopping its
    // engine); one still there then is killed. `done` runs once, possibly before start returns.
    void start(QString extension, QVariantMap options, StartDone done);
    // Removes the pid file when it still names `pid`, an extension that has exited.
    void forgetExited(pid_t pid);
    // Sends SIGTERM to the running extension; false when none runs.
    bool stop();

    void setPreviousStopTimeout(std::chrono::milliseconds timeout) { m_previousStopTimeout = timeout; }

private:
    void startWhenPreviousGone(QString extension, QVariantMap options, StartDone done,
                               std::chrono::steady_clock::time_point deadline, bool killed);
    [[nodiscard]] Result<bool> launch(const QString &extension, const QVariantMap &options);
    [[nodiscard]] bool isExtension(pid_t pid) const;
    void killRunning();
    [[nodiscard]] std::optional<pid_t> pidFromFile() const;
    [[nodiscard]] QString filePath(const char *name) const;

    QString m_directory;
    pid_t m_launchedPid = 0;
    std::chrono::milliseconds m_previousStopTimeout{defaultPreviousStopTimeout};
};

} // namespace velmoran
