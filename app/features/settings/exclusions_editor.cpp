/*
 * Edits the exclusion settings: which preset services are enabled, and a personal list of site and
 * app entries with its own switch. load fills the in-memory state from Preferences. Every mutating
 * call writes its part straight back: saveServices for the ids, saveMyList for the switch and
 * entries. The static helpers work only on the values passed in.
 */
#include "exclusions_editor.h"

#include "settings_presets.h"

#include "core/services/exclusions_service.h"
#include "core/storage/preferences.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcExclusions, "velmoran.settings.exclusions")
}

void ExclusionsEditor::load() {
    const Preferences preferences(m_preferences);
    m_enabled.clear();
    // No stored value means every preset service starts enabled. A stored list, even an empty one,
    // is taken as it is, minus duplicates.
    if (const std::optional<QStringList> stored = preferences.enabledServices()) {
        for (const QString &id : *stored) {
            addId(id);
        }
    } else {
        m_enabled = SettingsPresets::allServiceIds();
    }
    m_myListEnabled = preferences.myListEnabled();
    m_entries.clear();
    for (const QString &text : preferences.myExclusions()) {
        // An unreadable entry is left out rather than costing the whole screen.
        const std::optional<QVariantMap> json = ExclusionsService::parseExclusion(text);
        if (!json) {
            qCWarning(lcExclusions) << "skipping an unreadable personal entry";
            continue;
        }
        m_entries.append(SettingsMyEntry::fromJson(*json));
    }
}

bool ExclusionsEditor::isGroupFullyEnabled(const QString &groupId) const {
    const SettingsPresetGroup *group = SettingsPresets::group(groupId);
    if (group == nullptr) {
        return false;
    }
    // An unknown group counts as not enabled. A group with no services counts as fully enabled,
    // because all_of holds on an empty range.
    return std::all_of(group->services.begin(), group->services.end(),
                       [this](const SettingsServiceItem &service) { return m_enabled.contains(service.id); });
}

QStringList ExclusionsEditor::appPackageNames() const {
    QStringList names;
    for (const SettingsMyEntry &entry : m_entries) {
        if (entry.isApp() && entry.packageName()) {
            names.append(*entry.packageName());
        }
    }
    return names;
}

// Appends only ids not yet present, so switching the same service on twice stores it once.
void ExclusionsEditor::addId(const QString &id) {
    if (!m_enabled.contains(id)) {
        m_enabled.append(id);
    }
}

void ExclusionsEditor::toggleService(const QString &id, bool on) {
    if (on) {
        addId(id);
    } else {
        m_enabled.removeAll(id);
    }
    saveServices();
}

// The switch applies to each of the group's services, overriding earlier single toggles. An
// unknown group id changes and saves nothing.
void ExclusionsEditor::toggleGroup(const QString &groupId, bool on) {
    const SettingsPresetGroup *group = SettingsPresets::group(groupId);
    if (group == nullptr) {
        return;
    }
    for (const SettingsServiceItem &service : group->services) {
        if (on) {
            addId(service.id);
        } else {
            m_enabled.removeAll(service.id);
        }
    }
    saveServices();
}

void ExclusionsEditor::setMyListEnabled(bool on) {
    m_myListEnabled = on;
    saveMyList();
}

bool ExclusionsEditor::addSite(const QString &domainText, const QString &nameText) {
    const QString domain = normalizeDomain(domainText);
    if (domain.isEmpty()) {
        return false;
    }
    const QString name = nameText.trimmed();
    m_entries.append(SettingsMyEntry::site(name.isEmpty() ? domain : name, domain));
    saveMyList();
    return true;
}

bool ExclusionsEditor::addApp(const QString &name, const QString &packageName) {
    // Duplicates are judged by package name alone, so the same package under another display name
    // is still refused.
    for (const SettingsMyEntry &entry : m_entries) {
        if (entry.isApp() && entry.packageName() == packageName) {
            return false;
        }
    }
    m_entries.append(SettingsMyEntry::app(name, packageName));
    saveMyList();
    return true;
}

bool ExclusionsEditor::removeEntry(int index) {
    // Out-of-range indexes, negative ones included, are refused without touching storage.
    if (index < 0 || index >= m_entries.size()) {
        return false;
    }
    m_entries.removeAt(index);
    saveMyList();
    return true;
}

void ExclusionsEditor::saveServices() {
    Preferences(m_preferences).setEnabledServices(m_enabled);
}

void ExclusionsEditor::saveMyList() {
    Preferences preferences(m_preferences);
    // The switch and the entries are written together, so any list change also persists the
    // current switch.
    preferences.setMyListEnabled(m_myListEnabled);
    QStringList texts;
    for (const SettingsMyEntry &entry : m_entries) {
        texts.append(entry.toJsonText());
    }
    preferences.setMyExclusions(texts);
}

QString ExclusionsEditor::summary(const QStringList &enabled, bool myListEnabled,
                                  const QList<SettingsMyEntry> &entries) {
    int groups = 0;
    // Counts groups with at least one enabled service, not only fully enabled ones. The personal
    // list counts only when it is switched on and non-empty.
    for (const SettingsPresetGroup &group : SettingsPresets::groups()) {
        const bool any = std::any_of(group.services.begin(), group.services.end(),
                                     [&enabled](const SettingsServiceItem &s) { return enabled.contains(s.id); });
        groups += any ? 1 : 0;
    }
    const bool mine = myListEnabled && !entries.isEmpty();
    if (groups == 0 && !mine) {
        return QStringLiteral("Нет исключений");
    }
    QStringList parts;
    if (groups > 0) {
        parts.append(QString::number(groups) + QStringLiteral(" групп"));
    }
    if (mine) {
        parts.append(QStringLiteral("Мои исключения"));
    }
    return parts.join(QStringLiteral(" · "));
}

QString ExclusionsEditor::myListSubtitle(const QList<SettingsMyEntry> &entries) {
    if (entries.isEmpty()) {
        return QStringLiteral("Пусто");
    }
    const auto count = [&entries](const QString &type) {
        return std::count_if(entries.begin(), entries.end(),
                             [&type](const SettingsMyEntry &entry) { return entry.type() == type; });
    };
    // Entries of any other type fall into neither count, so a list holding only those gives an
    // empty subtitle.
    const qsizetype sites = count(SettingsMyEntry::domainType);
    const qsizetype apps = count(SettingsMyEntry::appType);
    QStringList parts;
    if (sites > 0) {
        parts.append(QString::number(sites) + QStringLiteral(" сайтов"));
    }
    if (apps > 0) {
        parts.append(QString::number(apps) + QStringLiteral(" приложений"));
    }
    return parts.join(QStringLiteral(" · "));
}

QString ExclusionsEditor::normalizeDomain(const QString &text) {
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    static const QRegularExpression www(QStringLiteral("^www\\."));
    QString domain = text.trimmed().toLower();
    domain.replace(scheme, QString());
    domain.replace(www, QString());
    return domain;
}

} // namespace velmoran
