#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <typeindex>
#include <vector>

namespace velmoran {

// The platform plug-ins the host registered, by name, in registration order. The host owns the
// registry for the life of its window; App finds it through current() and asks for the facility
// it needs by name and interface.
class PluginRegistry final {
public:
    PluginRegistry();
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry &) = delete;
    PluginRegistry &operator=(const PluginRegistry &) = delete;

    // The registry of this run; none without a host (App's own tests).
    [[nodiscard]] static PluginRegistry *current();

    template <typename Interface>
    void add(const QString &name, std::shared_ptr<Interface> plugin) {
        m_entries.push_back({name, std::type_index(typeid(Interface)), std::move(plugin)});
    }

    // A plug-in that lives elsewhere (App's own holders): registered, not owned.
    template <typename Interface>
    void addUnowned(const QString &name, Interface &plugin) {
        add<Interface>(name, std::shared_ptr<Interface>(&plugin, [](Interface *) {}));
    }

    // Nothing when no plug-in of that name was registered with that interface.
    template <typename Interface>
    [[nodiscard]] Interface *find(const QString &name) const {
        for (const Entry &entry : m_entries) {
            if (entry.name == name && entry.type == std::type_index(typeid(Interface))) {
                return static_cast<Interface *>(entry.plugin.get());
            }
        }
        return nullptr;
    }

    [[nodiscard]] QStringList names() const;

private:
    struct Entry {
        QString name;
        std::type_index type;
        std::shared_ptr<void> plugin;
    };
    std::vector<Entry> m_entries;
};

} // namespace velmoran
