/*
 * Runs non-blocking TCP connect probes on one background thread and reports each outcome through
 * the `Report` callback, as elapsed milliseconds or -1. `submit` may be called from any thread: it
 * queues the request under the mutex and bumps the eventfd to wake the loop. Each turn of `run`
 * waits on epoll until a socket becomes writable or the earliest deadline passes, finishes the
 * sockets that fired, starts the queued probes and then expires overdue ones. `m_attempts` and
 * `m_deadlines` are touched only by the loop thread until the destructor joins it.
 */
#include "tcp_probe_engine.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmoran {
namespace {
// Ready events taken per wait; any further ones stay pending and are returned by the next wait.
constexpr int maxEvents = 256;
// Deadline for probes with no timeout: it sorts after every real deadline, so `waitMs` sees it at
// the front only when nothing else is pending.
constexpr auto noDeadline = std::chrono::steady_clock::time_point::max();
} // namespace

TcpProbeEngine::TcpProbeEngine(Report report) : m_report(std::move(report)) {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so the drain in `run` returns at once when the loop was woken by sockets alone
    // and the counter is zero.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    // Started last, once the epoll set and the wake descriptor it waits on exist.
    m_thread = std::thread([this] { run(); });
}

// Sockets still connecting are closed without a report, and submissions still queued are dropped
// unreported, because `run` returns before taking the queue.
TcpProbeEngine::~TcpProbeEngine() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    const std::uint64_t one = 1;
    // Wakes `epoll_wait` so the loop reaches the `m_stopping` check.
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    for (const auto &[fd, attempt] : m_attempts) {
        ::close(fd);
    }
    ::close(m_wake);
    ::close(m_epoll);
}

// Writes to an eventfd add to its counter, so several submits before the loop wakes cost it a
// single read.
void TcpProbeEngine::submit(std::uint64_t id, sockaddr_in address, int timeoutMs) {
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back({id, address, timeoutMs});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void TcpProbeEngine::run() {
    epoll_event events[maxEvents];
    for (;;) {
        // `waitMs` gives -1, which blocks until an event, when no deadline is set.
        const int count = ::epoll_wait(m_epoll, events, maxEvents, waitMs(Clock::now()));
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd != m_wake) {
                int error = 0;
                // `SO_ERROR` holds the result of the non-blocking connect; an error or hang-up
                // flag also counts as failure.
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                // `finish` ignores a descriptor no longer in `m_attempts`.
                finish(fd, error == 0 && (events[i].events & (EPOLLERR | EPOLLHUP)) == 0);
            }
        }
        std::vector<Submission> submitted;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
            // The queue is swapped out under the lock, so `begin` and the callback run without
            // holding it.
            submitted.swap(m_queue);
        }
        std::uint64_t drained = 0;
        // Resets the eventfd counter to zero.
        [[maybe_unused]] const auto read = ::read(m_wake, &drained, sizeof drained);
        for (const Submission &submission : submitted) {
            begin(submission);
        }
        // Runs after `begin`, so a probe submitted with a deadline already past is reported in
        // this same turn.
        expire(Clock::now());
    }
}

void TcpProbeEngine::begin(const Submission &submission) {
    const auto started = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_report(submission.id, -1);
        return;
    }
    const auto *address = reinterpret_cast<const sockaddr *>(&submission.address);
    // A connect can complete at once, for example to a local address; it is then reported here and
    // never enters epoll.
    if (::connect(fd, address, sizeof submission.address) == 0) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        ::close(fd);
        m_report(submission.id, elapsed.count());
        return;
    }
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.fd = fd;
    // Only `EINPROGRESS` means the connect is still running; any other error, or a failed
    // registration, reports -1.
    if (errno != EINPROGRESS || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        m_report(submission.id, -1);
        return;
    }
    // For example, `timeoutMs` 1500 gives a deadline 1.5 s after `started`.
    const auto deadline = submission.timeoutMs > 0
                              ? started + std::chrono::milliseconds(submission.timeoutMs)
                              : noDeadline;
    m_attempts.emplace(fd, Attempt{submission.id, started, deadline});
    // The pair holds the descriptor too, so probes with equal deadlines both stay in the set.
    m_deadlines.emplace(deadline, fd);
}

void TcpProbeEngine::finish(int fd, bool connected) {
    const auto found = m_attempts.find(fd);
    if (found == m_attempts.end()) {
        return;
    }
    // Copied before `erase` invalidates the iterator.
    const Attempt attempt = found->second;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - attempt.started);
    // Erased by its exact (deadline, socket) pair, which `begin` stored in both containers.
    m_deadlines.erase({attempt.deadline, fd});
    m_attempts.erase(found);
    ::close(fd); // also leaves the epoll set
    m_report(attempt.id, connected ? elapsed.count() : -1);
}

void TcpProbeEngine::expire(Clock::time_point now) {
    // `finish` removes the front entry each time, so the loop advances; a `noDeadline` entry is
    // never reached.
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        finish(m_deadlines.begin()->second, false);
    }
}

// Milliseconds until the earliest deadline, for `epoll_wait`: 0 when it has already passed.
int TcpProbeEngine::waitMs(Clock::time_point now) const {
    if (m_deadlines.empty() || m_deadlines.begin()->first == noDeadline) {
        return -1;
    }
    const auto left = m_deadlines.begin()->first - now;
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Round up so a wake-up never comes before the deadline it waits for.
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace velmoran
