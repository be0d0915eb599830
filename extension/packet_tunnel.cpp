/*
 * Drives one tunnel run from the options file to an exit code. run sets up signal watching, the
 * log and the status, then prepares capabilities, reads the options and configuration, resolves
 * the engine, opens the link watcher and writes the configuration into the container. Any failure
 * goes through refuse. The engine first runs "check" with no capabilities under supervise, without
 * a link watcher; only a zero exit leads to the real run, supervised with the watcher. supervise
 * waits for the child while it handles stop signals, link changes and the kill deadline. finish
 * then turns how the run ended into a status word and an exit code.
 */
#include "packet_tunnel.h"

#include "engine_path.h"
#include "engine_process.h"
#include "link_watcher.h"
#include "tunnel_configuration.h"
#include "tunnel_options.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/auxv.h>

namespace velmoran {

namespace {

constexpr std::string_view kConfigName = "tunnel-config.json";
// Time between SIGTERM and SIGKILL when the extension stops the engine.
constexpr auto kStopGrace = std::chrono::seconds(3);

[[nodiscard]] std::string systemError(const std::string &what) { return what + ": " + std::strerror(errno); }

} // namespace

PacketTunnel::PacketTunnel(const std::string &containerDirectory)
    : m_container(containerDirectory), m_log(m_container), m_status(m_container, m_log) {}

// Always returns Invalid after removing the configuration and withdrawing the pid, so callers
// simply write return refuse(...).
int PacketTunnel::refuse(const std::string &reason) {
    m_log.line(reason);
    m_status.report("invalid");
    m_container.remove(kConfigName);
    m_status.withdrawPid();
    return Invalid;
}

int PacketTunnel::run(const std::string &optionsPath) {
    // First, so a stop request from now on is handled rather than killing the extension midway.
    const bool signalsWatched = m_signals.open();
    // A log that fails to open still gets this line, and the run goes on.
    if (!m_log.open()) {
        m_log.line(systemError("cannot open tunnel.log in " + m_container.directory()));
    }
    m_status.announcePid();
    m_status.report("connecting");
    // Checked only once the log and status exist, so even this failure is logged and reported as
    // invalid.
    if (!signalsWatched) {
        return refuse(systemError("cannot watch for signals"));
    }
    m_capabilities = EngineCapabilities::prepare();
    // AT_SECURE is set when exec raised privileges, as file capabilities do. dropOwnEffective
    // clears only effective bits, so the permitted bits that prepare read stay intact.
    if (::getauxval(AT_SECURE) != 0) {
        m_capabilities.dropOwnEffective();
    }

    const TunnelOptions options = TunnelOptions::read(optionsPath);
    if (!options.ok()) {
        return refuse(options.error());
    }
    const TunnelConfiguration configuration = TunnelConfiguration::parse(options.configText());
    if (!configuration.ok()) {
        return refuse(configuration.error());
    }
    if (configuration.interfaceAdded()) {
        m_log.line(std::string("the tun inbound names no interface; it is called ") +
                   TunnelConfiguration::kDefaultInterface);
    }
    const EnginePath enginePath = EnginePath::resolve();
    if (const std::string problem = enginePath.problem(); !problem.empty()) {
        return refuse(problem);
    }
    LinkWatcher link(configuration.interfaceName(), configuration.autoRoute());
    if (!link.open()) {
        return refuse(systemError("cannot watch network interfaces"));
    }
    if (link.exists()) {
        // Its state would say nothing about our engine; most likely another tunnel holds it.
        return refuse("the interface " + link.interfaceName() + " already exists");
    }
    // Written before the check, so both engine runs read the same file at configPath.
    if (!m_container.replace(kConfigName, configuration.text().toStdString())) {
        return refuse(systemError("cannot write " + std::string(kConfigName)));
    }
    const std::string configPath = m_container.path(kConfigName);
    m_log.line("tunnel engine " + enginePath.path() + (enginePath.fromEnvironment() ? " (from the environment)" : "") +
               (options.serverIp().empty() ? "" : ", server " + options.serverIp()) + ", interface " +
               link.interfaceName());

    EngineProcess check;
    // Checking a configuration needs no network privileges. It reads the files the configuration
    // names (the rule sets) relative to the container, as the run does.
    if (!check.start(enginePath.path(), {"check", "-c", configPath, "-D", m_container.directory()}, m_log.fd(),
                     m_capabilities.withoutAny())) {
        return refuse(systemError("cannot start the tunnel engine"));
    }
    // A stop request during the check ends it here with its own ending; finish reports it, and the
    // real run never starts.
    if (const Ending ending = supervise(check, nullptr); ending != Ending::EngineExited) {
        return finish(ending, check);
    }
    // A check ended by a signal has exit code 128 plus the signal number, so it is refused too.
    if (check.exitCode() != 0) {
        return refuse("the tunnel engine refused the configuration (" + check.exitDescription() + ")");
    }

    EngineProcess engine;
    if (!engine.start(enginePath.path(), {"run", "-c", configPath, "-D", m_container.directory()}, m_log.fd(),
                      m_capabilities)) {
        return refuse(systemError("cannot start the tunnel engine"));
    }
    return finish(supervise(engine, &link), engine);
}

// Returns only after the child is reaped. ending keeps the reason the first stop began, or
// EngineExited when the child ended on its own.
PacketTunnel::Ending PacketTunnel::supervise(EngineProcess &engine, const LinkWatcher *link) {
    using Clock = std::chrono::steady_clock;
    Ending ending = Ending::EngineExited;
    bool stopping = false;
    bool killed = false;
    Clock::time_point deadline;
    // Starts the grace period once. The callers' !stopping tests keep a later request from moving
    // the deadline or changing the ending.
    const auto stop = [&](Ending why) {
        ending = why;
        stopping = true;
        m_status.report("disconnecting");
        engine.signal(SIGTERM);
        deadline = Clock::now() + kStopGrace;
    };
    // Reports "connected" only once the interface is up and routed, and stops the engine only when
    // a connected interface goes down. Nothing is judged without a watcher or once stopping.
    const auto judgeLink = [&] {
        if (link == nullptr || stopping) {
            return;
        }
        const bool up = link->up();
        // Connected once traffic goes in: the engine sets its routes after the interface is up.
        if (up && !m_connected && link->routed()) {
            m_connected = true;
            m_status.report("connected");
        } else if (!up && m_connected) {
            m_log.line("the interface " + link->interfaceName() + " went down or away; stopping the tunnel engine");
            stop(Ending::InterfaceLost);
        }
    };

    // Judged once before polling, since the state may already have changed before any netlink
    // message is read.
    judgeLink();
    while (!engine.reap()) {
        int timeout = -1;
        if (stopping && !killed) {
            // For example, 1200.3 ms left rounds up to 1201, so poll does not wake just short of
            // the deadline; a deadline already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd fds[2] = {{m_signals.fd(), POLLIN, 0}, {link ? link->fd() : -1, POLLIN, 0}};
        // Without a watcher the count of 1 leaves the second entry, with its -1 descriptor, out of
        // the poll.
        const int ready = ::poll(fds, link ? 2 : 1, timeout);
        // On a poll error the engine is killed outright and the loop keeps reaping until it is
        // gone. killed keeps the deadline timeout from being used again.
        if (ready < 0 && errno != EINTR) {
            m_log.line(systemError("poll failed"));
            engine.signal(SIGKILL);
            killed = true;
            continue;
        }
        // ready is 0 only when the timeout ran out, which happens only while stopping before a
        // kill.
        if (ready == 0 && stopping && !killed) {
            m_log.line("the tunnel engine did not stop in time; killing it");
            engine.signal(SIGKILL);
            killed = true;
        }
        // take() is evaluated before !stopping, so it runs on every readable wake-up; a repeated
        // stop request leaves the first ending and deadline in place.
        if ((fds[0].revents & POLLIN) != 0 && m_signals.take().stop && !stopping) {
            stop(Ending::StopRequested);
        }
        if (link && (fds[1].revents & POLLIN) != 0) {
            link->drain();
            judgeLink();
        }
    }
    return ending;
}

// Maps the ending to a code: StopRequested gives Stopped, InterfaceLost gives Ended, and
// EngineExited gives Ended after a connection, or refuse and Invalid when the interface never came
// up.
int PacketTunnel::finish(Ending ending, const EngineProcess &engine) {
    int code = Ended;
    switch (ending) {
    case Ending::StopRequested:
        code = Stopped;
        break;
    case Ending::InterfaceLost:
        break;
    case Ending::EngineExited:
        if (!m_connected) {
            return refuse("the tunnel engine ended before the interface came up (" + engine.exitDescription() + ")");
        }
        break;
    }
    m_log.line("the tunnel engine ended (" + engine.exitDescription() + ")");
    m_status.report("disconnected");
    // The configuration is removed and the pid withdrawn, as refuse does, so every way out leaves
    // the same files behind.
    m_container.remove(kConfigName);
    m_status.withdrawPid();
    return code;
}

} // namespace velmoran
