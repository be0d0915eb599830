#pragma once

#include <QObject>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace velmoran {

// Tells when the extension process ends, however it ends: a killed extension writes no last
// status word, so its files alone would keep saying "connected". A pidfd makes the exit an event;
// where the kernel has none, a slow poll stands in.
class ExtensionWatcher final : public QObject {
    Q_OBJECT

public:
    enum class Mode { Auto, Poll };
    static constexpr std::chrono::milliseconds pollInterval{2000};

    explicit ExtensionWatcher(Mode mode = Mode::Auto, QObject *parent = nullptr);
    ~ExtensionWatcher() override;

    // Watches `pid` instead of any earlier one. A pid already gone is reported on the next turn.
    void watch(pid_t pid);
    void clear();
    [[nodiscard]] pid_t watchedPid() const noexcept { return m_pid; }
    [[nodiscard]] bool usesPidfd() const noexcept { return m_pidfd >= 0; }

Q_SIGNALS:
    // Once per watched process.
    void exited(pid_t pid);

private:
    [[nodiscard]] bool watchWithPidfd(pid_t pid);
    void onPoll();
    void report();

    Mode m_mode;
    pid_t m_pid = 0;
    int m_pidfd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_poll;
};

} // namespace velmoran
