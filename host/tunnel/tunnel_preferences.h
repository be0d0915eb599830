#pragma once

#include "core/utils/result.h"
#include "tunnel/tunnel_configuration.h"

#include <QList>
#include <QString>

namespace velmoran {

// The saved tunnel configurations of this installation: one JSON file in the host's data
// directory. Stands in for the system's VPN preferences, failures included.
class TunnelPreferences final {
public:
    static constexpr const char *fileName = "tunnel-managers.json";

    explicit TunnelPreferences(QString directory);

    // $XDG_DATA_HOME/velmoran
    [[nodiscard]] static QString defaultDirectory();

    [[nodiscard]] const QString &directory() const noexcept { return m_directory; }
    [[nodiscard]] QString filePath() const;

    // Every saved configuration; none saved yet is an empty list, not an error.
    [[nodiscard]] Result<QList<TunnelConfiguration>> loadAll() const;
    // Replaces the configuration with the same identifier, or adds it.
    [[nodiscard]] Result<bool> save(const TunnelConfiguration &configuration) const;
    // The saved state of one configuration.
    [[nodiscard]] Result<TunnelConfiguration> load(const QString &identifier) const;

private:
    QString m_directory;
};

} // namespace velmoran
