/*
 * Delivers SIGTERM, SIGINT and SIGCHLD as records on a non-blocking signalfd; open() must run
 * before fd() or take() are used, and take() drains every queued record into two flags.
 */
#include "signal_channel.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velmoran {

bool SignalChannel::open() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGCHLD);
    // The signals are blocked first so they stay queued for the descriptor instead of taking their
    // default action.
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return false;
    }
    m_fd.reset(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    return m_fd.valid();
}

SignalChannel::Pending SignalChannel::take() const {
    Pending pending;
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t got = ::read(m_fd.get(), &info, sizeof info);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN on an emptied descriptor, or any short read, ends the drain.
        if (got != static_cast<ssize_t>(sizeof info)) {
            return pending;
        }
        if (info.ssi_signo == SIGCHLD) {
            pending.child = true;
        } else {
            pending.stop = true;
        }
    }
}

} // namespace velmoran
