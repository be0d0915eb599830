/*
 * Keeps the most recently constructed registry in a file-level pointer that current() returns.
 * Destruction removes entries newest first, and clears the pointer only if it still names this
 * registry, so a newer registry stays current.
 */
#include "core/platform/plugin_registry.h"

namespace velmoran {
namespace {
PluginRegistry *g_current = nullptr;
}

PluginRegistry::PluginRegistry() {
    g_current = this;
}

PluginRegistry::~PluginRegistry() {
    // Later registrations may use earlier ones: they go first.
    while (!m_entries.empty()) {
        m_entries.pop_back();
    }
    if (g_current == this) {
        g_current = nullptr;
    }
}

PluginRegistry *PluginRegistry::current() {
    return g_current;
}

QStringList PluginRegistry::names() const {
    QStringList names;
    for (const Entry &entry : m_entries) {
        names.append(entry.name);
    }
    return names;
}

} // namespace velmoran
