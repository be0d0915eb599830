/*
 * Implements PreferencesStore over a QSettings INI file. Reads check contains first, so an absent
 * key gives no value rather than a converted default. Every write and removal changes the value,
 * syncs at once, and reports success only when QSettings shows NoError after that sync. textList
 * undoes the INI file's reshaping of one-element and empty lists.
 */
#include "core/storage/settings_preferences_store.h"

#include <QStandardPaths>

namespace velmoran {

SettingsPreferencesStore::SettingsPreferencesStore(const QString &path)
    : m_settings(path, QSettings::IniFormat) {}

QString SettingsPreferencesStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velmoran/velmoran.conf");
}

bool SettingsPreferencesStore::contains(const QString &key) const {
    return m_settings.contains(key);
}

std::optional<QString> SettingsPreferencesStore::text(const QString &key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    return m_settings.value(key).toString();
}

std::optional<bool> SettingsPreferencesStore::flag(const QString &key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    // Values come back from the INI file as text; QVariant::toBool gives false for empty text, "0"
    // and "false", and true for any other text.
    return m_settings.value(key).toBool();
}

// An INI file reads a one-element list back as plain text and an empty list as an invalid value;
// both still mean a list here.
std::optional<QStringList> SettingsPreferencesStore::textList(const QString &key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    const QVariant value = m_settings.value(key);
    if (!value.isValid()) {
        return QStringList();
    }
    // Example: writing {"a"} reads back as the plain QString "a", which is wrapped here into {"a"}
    // again.
    if (value.typeId() == QMetaType::QString) {
        return QStringList{value.toString()};
    }
    return value.toStringList();
}

bool SettingsPreferencesStore::setText(const QString &key, const QString &value) {
    return store(key, value);
}

bool SettingsPreferencesStore::setFlag(const QString &key, bool value) {
    return store(key, value);
}

bool SettingsPreferencesStore::setTextList(const QString &key, const QStringList &value) {
    return store(key, value);
}

bool SettingsPreferencesStore::remove(const QString &key) {
    m_settings.remove(key);
    // Syncing at once makes status() describe this change rather than an earlier one, so the
    // returned flag belongs to this call.
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

// Shared by the three typed setters. The result is true only when the sync finished without a
// QSettings error.
bool SettingsPreferencesStore::store(const QString &key, const QVariant &value) {
    m_settings.setValue(key, value);
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

} // namespace velmoran
