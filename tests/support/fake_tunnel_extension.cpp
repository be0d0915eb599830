// A stand-in packet-tunnel extension for tests: `fake-tunnel-extension OPTIONS_PATH`.
//
// Beside its options file it writes its pid to tunnel.pid and plays status words into
// tunnel.status (each replaced atomically), as the real extension does. What it plays comes
// from the environment it inherits from the host:
//   FAKE_TUNNEL_SCRIPT       steps run at start, default "connecting:50 connected"
//   FAKE_TUNNEL_STOP_SCRIPT  steps run on SIGTERM, default "disconnecting disconnected:50"
// A step is WORD[:DELAY_MS] (wait, then write the word) or exit[:CODE] (leave at once, files as
// they are). After the start steps it waits for SIGTERM, plays the stop steps and exits 0.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_directory;
sigset_t g_terminate;

void writeAtomically(const std::string &name, const std::string &content) {
    const std::string path = g_directory + "/" + name;
    const std::string temporary = path + ".fake-tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << content << '\n';
    }
    std::rename(temporary.c_str(), path.c_str());
}

// Waits `ms`; true when SIGTERM came first.
bool waitOrTerminated(long ms) {
    timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    for (;;) {
        const int signal = ms < 0 ? sigwaitinfo(&g_terminate, nullptr)
                                  : sigtimedwait(&g_terminate, nullptr, &timeout);
        if (signal == SIGTERM) {
            return true;
        }
        if (signal < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

std::vector<std::string> steps(const char *variable, const char *fallback) {
    const char *value = std::getenv(variable);
    std::istringstream in(value != nullptr ? value : fallback);
    std::vector<std::string> result;
    for (std::string step; in >> step;) {
        result.push_back(step);
    }
    return result;
}

// Plays steps; true when SIGTERM interrupted them.
bool play(const std::vector<std::string> &script, bool interruptible) {
    for (const std::string &step : script) {
        const auto colon = step.find(':');
        const std::string word = step.substr(0, colon);
        const long number = colon == std::string::npos ? 0 : std::atol(step.c_str() + colon + 1);
        if (word == "exit") {
            std::_Exit(int(number));
        }
        if (number > 0) {
            if (interruptible && waitOrTerminated(number)) {
                return true;
            }
            if (!interruptible) {
                usleep(useconds_t(number) * 1000);
            }
        }
        writeAtomically("tunnel.status", word);
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OPTIONS_PATH\n", argv[0]);
        return 64;
    }
    const std::string options = argv[1];
    const auto slash = options.rfind('/');
    g_directory = slash == std::string::npos ? "." : options.substr(0, slash);
    sigemptyset(&g_terminate);
    sigaddset(&g_terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &g_terminate, nullptr);

    writeAtomically("tunnel.pid", std::to_string(getpid()));
    if (access(options.c_str(), R_OK) != 0) {
        writeAtomically("tunnel.status", "invalid");
        return 2;
    }
    const bool terminated = play(steps("FAKE_TUNNEL_SCRIPT", "connecting:50 connected"), true);
    if (!terminated) {
        waitOrTerminated(-1);
    }
    play(steps("FAKE_TUNNEL_STOP_SCRIPT", "disconnecting disconnected:50"), false);
    return 0;
}
