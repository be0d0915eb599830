/*
 * Pairs one tunnel configuration, held in memory and edited in place, with the preferences store
 * that persists it; save writes the current state, and reload replaces it with what is saved.
 */
#include "tunnel/tunnel_manager.h"

#include "tunnel/tunnel_preferences.h"

namespace velmoran {

TunnelManager::TunnelManager(TunnelConfiguration configuration,
                             const TunnelPreferences &preferences, TunnelConnection &connection)
    : m_configuration(std::move(configuration)), m_preferences(&preferences),
      m_connection(&connection) {}

Result<bool> TunnelManager::save() const {
    return m_preferences->save(m_configuration);
}

// Any load failure, including an identifier that is not saved, is passed back and the in-memory
// configuration is left as it was.
Result<bool> TunnelManager::reload() {
    auto saved = m_preferences->load(m_configuration.identifier);
    if (!saved.ok()) {
        return saved.error();
    }
    m_configuration = std::move(saved).value();
    return true;
}

} // namespace velmoran
