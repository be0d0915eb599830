#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace velmoran {

class PreferencesStore;

// Turns the stored exclusion settings into the domains that bypass the tunnel: the domains of
// every enabled service, then the user's own domains, each listed once.
class ExclusionsService final {
public:
    explicit ExclusionsService(PreferencesStore &preferences) : m_preferences(preferences) {}

    // Enabled services in stored order, then the user's own list when it is switched on.
    [[nodiscard]] QStringList getExcludedDomains() const;

    // The user's domain entries in stored order; entries of other types are left out.
    [[nodiscard]] static QStringList userDomains(const PreferencesStore &preferences);

    // One stored entry as its JSON object; no value when the text is not a JSON object.
    [[nodiscard]] static std::optional<QVariantMap> parseExclusion(const QString &text);

    // The domains of one service, in table order; empty for an unknown id.
    [[nodiscard]] static QStringList serviceDomains(const QString &id);
    // Every service of the table with its domains, in table order.
    [[nodiscard]] static const QList<std::pair<QString, QStringList>> &serviceTable();

private:
    PreferencesStore &m_preferences;
};

} // namespace velmoran
