#include "engine_process.h"

#include "engine_capabilities.h"
#include "unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace velmoran {

namespace {

// With raised privileges the caller's environment is not trusted: LD_PRELOAD and friends would
// otherwise run the caller's code inside a capable engine. The engine then gets a fixed one.
const char *const kCleanEnvironment[] = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", nullptr};

[[noreturn]] void failInChild(const char *message) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, std::strlen(message));
    ::_exit(127);
}

} // namespace

EngineProcess::~EngineProcess() { killAndWait(); }

bool EngineProcess::start(const std::string &program, const std::vector<std::string> &arguments,
                          int outputFd, const EngineCapabilities &capabilities) {
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    char *const *envp = ::getauxval(AT_SECURE) != 0 ? const_cast<char *const *>(kCleanEnvironment) : environ;
    const UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const pid_t parent = ::getpid();
    sigset_t none;
    sigemptyset(&none);

    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // SIGTERM, not SIGKILL: the engine then takes down its routing rules itself (a killed one
        // leaves them behind), and it ends within its own 10 s close limit.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127); // the extension died before the line above took hold
        }
        // The extension blocks its signals for signalfd; a blocked mask would survive exec.
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(input.get(), STDIN_FILENO) < 0 || ::dup2(outputFd, STDOUT_FILENO) < 0 ||
            ::dup2(outputFd, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        if (!capabilities.applyInChild()) {
            failInChild("velmoran-packet-tunnel: cannot hand the network capabilities to the engine\n");
        }
        ::execve(argv[0], argv.data(), envp);
        failInChild("velmoran-packet-tunnel: cannot start the tunnel engine\n");
    }
    m_pid = pid;
    m_exitCode = -1;
    m_exitSignal = 0;
    return true;
}

bool EngineProcess::reap() {
    if (m_pid <= 0) {
        return true;
    }
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(m_pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return false;
    }
    m_pid = -1;
    if (got > 0 && WIFSIGNALED(status)) {
        m_exitSignal = WTERMSIG(status);
        m_exitCode = 128 + m_exitSignal;
    } else {
        m_exitCode = got > 0 ? WEXITSTATUS(status) : 127;
    }
    return true;
}

std::string EngineProcess::exitDescription() const {
    if (m_exitSignal != 0) {
        const char *name = ::sigabbrev_np(m_exitSignal);
        return name ? std::string("killed by SIG") + name : "killed by signal " + std::to_string(m_exitSignal);
    }
    return "exit code " + std::to_string(m_exitCode);
}

void EngineProcess::signal(int number) const {
    if (m_pid > 0) {
        ::kill(m_pid, number);
    }
}

void EngineProcess::killAndWait() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace velmoran
