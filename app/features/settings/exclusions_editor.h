#pragma once

#include "settings_my_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmoran {

class PreferencesStore;

// The values behind the exclusions card: which catalogue services are on (an ordered set: an id
// keeps its place while it stays, a re-added id goes to the end), whether the personal list takes
// part, and the personal list. Every change is written through at once; the values take effect
// at the next connection.
class ExclusionsEditor final {
public:
    explicit ExclusionsEditor(PreferencesStore &preferences) : m_preferences(preferences) {}

    // Reads the three preferences. Without stored services every catalogue service counts as on;
    // that default is not written.
    void load();

    [[nodiscard]] const QStringList &enabledServices() const noexcept { return m_enabled; }
    [[nodiscard]] bool myListEnabled() const noexcept { return m_myListEnabled; }
    [[nodiscard]] const QList<SettingsMyEntry> &myEntries() const noexcept { return m_entries; }
    [[nodiscard]] bool isGroupFullyEnabled(const QString &groupId) const;
    // Package names of the application entries.
    [[nodiscard]] QStringList appPackageNames() const;

    void toggleService(const QString &id, bool on);
    void toggleGroup(const QString &groupId, bool on);
    void setMyListEnabled(bool on);
    // False when the domain is empty after normalising; nothing is added then.
    bool addSite(const QString &domainText, const QString &nameText);
    // False when an application entry with that package is already there.
    bool addApp(const QString &name, const QString &packageName);
    // False for a position outside the list.
    bool removeEntry(int index);

    [[nodiscard]] QString summary() const { return summary(m_enabled, m_myListEnabled, m_entries); }

    // "3 групп · Мои исключения" and the like; the word never follows the number's grammar.
    [[nodiscard]] static QString summary(const QStringList &enabled, bool myListEnabled,
                                         const QList<SettingsMyEntry> &entries);
    // "2 сайтов · 1 приложений", or "Пусто" for an empty list.
    [[nodiscard]] static QString myListSubtitle(const QList<SettingsMyEntry> &entries);
    // Lower case, trimmed, without one leading web scheme and then one leading "www.".
    [[nodiscard]] static QString normalizeDomain(const QString &text);

private:
    void addId(const QString &id);
    void saveServices();
    void saveMyList();

    PreferencesStore &m_preferences;
    QStringList m_enabled;
    bool m_myListEnabled = true;
    QList<SettingsMyEntry> m_entries;
};

} // namespace velmoran
