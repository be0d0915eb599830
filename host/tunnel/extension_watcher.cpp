/*
 * Reports once when a chosen process exits. In `Auto` mode it asks the kernel for a pidfd and lets
 * a socket notifier fire when the process ends. Otherwise, or when pidfds are unavailable, it
 * checks `isLiveProcess` on a timer. A process already gone is reported through a queued call.
 * `report` clears all state before emitting `exited`, so each watched pid is reported once.
 */
#include "tunnel/extension_watcher.h"

#include "tunnel/process_liveness.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmoran {
namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    // Without the syscall number this fails the same way a kernel without pidfds would, and
    // `watchWithPidfd` falls back to polling.
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

ExtensionWatcher::ExtensionWatcher(Mode mode, QObject *parent) : QObject(parent), m_mode(mode) {
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &ExtensionWatcher::onPoll);
}

ExtensionWatcher::~ExtensionWatcher() {
    clear();
}

void ExtensionWatcher::clear() {
    m_poll.stop();
    m_notifier.reset();
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    m_pid = 0;
}

void ExtensionWatcher::watch(pid_t pid) {
    // Any earlier pid's timer, notifier and descriptor are dropped first.
    clear();
    if (pid <= 0) {
        return;
    }
    m_pid = pid;
    if (m_mode == Mode::Auto && watchWithPidfd(pid)) {
        return;
    }
    if (!isLiveProcess(pid)) {
        // Queued, so `exited` arrives after `watch` returns.
        QMetaObject::invokeMethod(this, &ExtensionWatcher::onPoll, Qt::QueuedConnection);
        return;
    }
    m_poll.start();
}

bool ExtensionWatcher::watchWithPidfd(pid_t pid) {
    const int fd = openPidfd(pid);
    if (fd < 0) {
        // `ESRCH` means the process is already gone: reported on the next turn rather than polled.
        if (errno == ESRCH) {
            QMetaObject::invokeMethod(this, &ExtensionWatcher::onPoll, Qt::QueuedConnection);
            return true;
        }
        return false; // no pidfd here: poll
    }
    m_pidfd = fd;
    // A pidfd reads as readable once the process has exited, zombie or not.
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ExtensionWatcher::report);
    return true;
}

void ExtensionWatcher::onPoll() {
    if (m_pid > 0 && !isLiveProcess(m_pid)) {
        report();
    }
}

void ExtensionWatcher::report() {
    // Saved first, because `clear` resets `m_pid`.
    const pid_t pid = m_pid;
    // Clearing stops the timer and the notifier, so this exit cannot be reported twice.
    clear();
    if (pid > 0) {
        Q_EMIT exited(pid);
    }
}

} // namespace velmoran
