#pragma once

#include "container_files.h"
#include "engine_capabilities.h"
#include "signal_channel.h"
#include "status_reporter.h"
#include "tunnel_log.h"

#include <string>

namespace velmoran {

class EngineProcess;
class LinkWatcher;

// The extension's whole run: read the options, have the engine check the configuration, run it,
// say "connected" once its interface is up, and stop it on SIGTERM or when the interface is lost.
//
// Status words: connecting, then connected; on a stop request disconnecting, disconnected; when
// the interface goes away under a running engine disconnecting, disconnected; when the engine
// ends by itself disconnected if it had been up, else invalid; bad input is invalid.
class PacketTunnel final {
public:
    enum ExitCode { Stopped = 0, Ended = 1, Invalid = 2 };

    explicit PacketTunnel(const std::string &containerDirectory);

    [[nodiscard]] int run(const std::string &optionsPath);

private:
    enum class Ending { EngineExited, StopRequested, InterfaceLost };

    [[nodiscard]] int refuse(const std::string &reason);
    [[nodiscard]] int finish(Ending ending, const EngineProcess &engine);
    [[nodiscard]] Ending supervise(EngineProcess &engine, const LinkWatcher *link);

    ContainerFiles m_container;
    TunnelLog m_log;
    StatusReporter m_status;
    SignalChannel m_signals;
    EngineCapabilities m_capabilities;
    bool m_connected = false;
};

} // namespace velmoran
