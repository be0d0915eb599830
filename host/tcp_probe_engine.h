#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace velmoran {

// An epoll loop on one thread that runs non-blocking TCP connects to their outcome or deadline.
class TcpProbeEngine final {
public:
    // Called on the engine's thread with the probe's id and its result (ms or -1).
    using Report = std::function<void(std::uint64_t id, std::int64_t elapsedMs)>;

    explicit TcpProbeEngine(Report report);
    ~TcpProbeEngine();
    TcpProbeEngine(const TcpProbeEngine &) = delete;
    TcpProbeEngine &operator=(const TcpProbeEngine &) = delete;

    // `timeoutMs` <= 0 leaves the attempt to the kernel's own limit. Thread-safe.
    void submit(std::uint64_t id, sockaddr_in address, int timeoutMs);

private:
    using Clock = std::chrono::steady_clock;
    struct Submission {
        std::uint64_t id;
        sockaddr_in address;
        int timeoutMs;
    };
    struct Attempt {
        std::uint64_t id;
        Clock::time_point started;
        Clock::time_point deadline;
    };

    void run();
    void begin(const Submission &submission);
    void finish(int fd, bool connected);
    void expire(Clock::time_point now);
    [[nodiscard]] int waitMs(Clock::time_point now) const;

    Report m_report;
    int m_epoll = -1;
    int m_wake = -1;
    std::mutex m_mutex;
    std::vector<Submission> m_queue;
    bool m_stopping = false;
    std::map<int, Attempt> m_attempts;                  // by socket
    std::set<std::pair<Clock::time_point, int>> m_deadlines; // (deadline, socket)
    std::thread m_thread;
};

} // namespace velmoran
