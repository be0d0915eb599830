/*
 * Keeps preferences in a hash of QVariants. Each reader returns nullopt for a missing key and
 * otherwise converts the stored QVariant to the asked type. Each setter inserts unless writes were
 * switched off, and reports whether it did.
 */
#include "core/storage/memory_preferences_store.h"

namespace velmoran {

bool MemoryPreferencesStore::contains(const QString &key) const {
    return m_values.contains(key);
}

std::optional<QString> MemoryPreferencesStore::text(const QString &key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    // A key stored as another type is converted: a flag set to true and read through text gives
    // "true".
    return m_values.value(key).toString();
}

std::optional<bool> MemoryPreferencesStore::flag(const QString &key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    return m_values.value(key).toBool();
}

std::optional<QStringList> MemoryPreferencesStore::textList(const QString &key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    return m_values.value(key).toStringList();
}

bool MemoryPreferencesStore::setText(const QString &key, const QString &value) {
    if (!m_writable) {
        return false;
    }
    m_values.insert(key, value);
    return true;
}

bool MemoryPreferencesStore::setFlag(const QString &key, bool value) {
    if (!m_writable) {
        return false;
    }
    m_values.insert(key, value);
    return true;
}

bool MemoryPreferencesStore::setTextList(const QString &key, const QStringList &value) {
    if (!m_writable) {
        return false;
    }
    m_values.insert(key, value);
    return true;
}

// Removal ignores the writable switch and reports success even for an absent key.
bool MemoryPreferencesStore::remove(const QString &key) {
    m_values.remove(key);
    return true;
}

} // namespace velmoran
