#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace velmoran {

class EngineCapabilities;

// One run of the engine as a child process: its output joined to the log, the network
// capabilities in its ambient set, and tied to the extension's life (PR_SET_PDEATHSIG), so a
// killed extension never leaves an engine and its interface behind.
class EngineProcess final {
public:
    EngineProcess() = default;
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;
    // Kills and reaps a child still running, so no path out of the extension leaves one.
    ~EngineProcess();

    // False with errno set when no child could be made.
    [[nodiscard]] bool start(const std::string &program, const std::vector<std::string> &arguments,
                             int outputFd, const EngineCapabilities &capabilities);

    [[nodiscard]] bool running() const { return m_pid > 0; }
    // Collects the child if it has exited; true then, with exitDescription() set.
    [[nodiscard]] bool reap();
    // Exit code, or 128 + signal number when a signal ended it.
    [[nodiscard]] int exitCode() const { return m_exitCode; }
    [[nodiscard]] std::string exitDescription() const;

    void signal(int number) const;

private:
    void killAndWait();

    pid_t m_pid = -1;
    int m_exitCode = -1;
    int m_exitSignal = 0;
};

} // namespace velmoran
