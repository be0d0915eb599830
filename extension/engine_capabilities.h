#pragma once

#include <linux/capability.h>

namespace velmoran {

// The network capabilities the extension carries as file capabilities, handed to the engine
// through the ambient set: exactly CAP_NET_ADMIN, CAP_NET_BIND_SERVICE and CAP_NET_RAW, and of
// those only what the extension was really given. The engine is an ordinary file, so ambient
// capabilities are the only way they survive its execve.
class EngineCapabilities final {
public:
    // Reads the extension's sets and works out the engine's. Call before fork.
    [[nodiscard]] static EngineCapabilities prepare();

    // The same sets with nothing handed on, for engine runs that need no privileges.
    [[nodiscard]] EngineCapabilities withoutAny() const;

    // The extension itself needs none of them in effect; only the engine uses them.
    void dropOwnEffective() const;

    // In the child between fork and exec: only async-signal-safe calls. False on failure.
    [[nodiscard]] bool applyInChild() const;

    [[nodiscard]] bool any() const { return m_count > 0; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_data[_LINUX_CAPABILITY_U32S_3]{};
    int m_raise[3]{};
    int m_count = 0;
};

} // namespace velmoran
