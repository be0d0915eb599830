#pragma once

#include "core/storage/preferences_store.h"

#include <QHash>
#include <QVariant>

namespace velmoran {

// Preferences for one run, for tests and previews.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    [[nodiscard]] bool contains(const QString &key) const override;
    [[nodiscard]] std::optional<QString> text(const QString &key) const override;
    [[nodiscard]] std::optional<bool> flag(const QString &key) const override;
    [[nodiscard]] std::optional<QStringList> textList(const QString &key) const override;

    bool setText(const QString &key, const QString &value) override;
    bool setFlag(const QString &key, bool value) override;
    bool setTextList(const QString &key, const QStringList &value) override;
    bool remove(const QString &key) override;

    // A store that refuses every write, as a full or read-only disk does.
    void setWritable(bool writable) { m_writable = writable; }

private:
    QHash<QString, QVariant> m_values;
    bool m_writable = true;
};

} // namespace velmoran
