#pragma once

#include "core/utils/result.h"
#include "tunnel/tunnel_configuration.h"

namespace velmoran {

class TunnelConnection;
class TunnelPreferences;

// One saved tunnel configuration with the connection it starts and stops.
class TunnelManager final {
public:
    TunnelManager(TunnelConfiguration configuration, const TunnelPreferences &preferences,
                  TunnelConnection &connection);

    [[nodiscard]] const TunnelConfiguration &configuration() const noexcept { return m_configuration; }
    [[nodiscard]] TunnelConfiguration &configuration() noexcept { return m_configuration; }
    [[nodiscard]] TunnelConnection &connection() const noexcept { return *m_connection; }

    [[nodiscard]] Result<bool> save() const;
    // Replaces the configuration with its saved state.
    [[nodiscard]] Result<bool> reload();

private:
    TunnelConfiguration m_configuration;
    const TunnelPreferences *m_preferences;
    TunnelConnection *m_connection;
};

} // namespace velmoran
