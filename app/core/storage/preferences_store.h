#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmoran {

// The plain persistent key-value store: text, flag and list-of-text values. The host's
// preferences plug-in provides the real one; tests use MemoryPreferencesStore.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    [[nodiscard]] virtual bool contains(const QString &key) const = 0;
    // No value when the key is absent.
    [[nodiscard]] virtual std::optional<QString> text(const QString &key) const = 0;
    [[nodiscard]] virtual std::optional<bool> flag(const QString &key) const = 0;
    [[nodiscard]] virtual std::optional<QStringList> textList(const QString &key) const = 0;

    // Writes return whether the value reached the store; most callers need not check.
    virtual bool setText(const QString &key, const QString &value) = 0;
    virtual bool setFlag(const QString &key, bool value) = 0;
    virtual bool setTextList(const QString &key, const QStringList &value) = 0;
    virtual bool remove(const QString &key) = 0;
};

} // namespace velmoran
