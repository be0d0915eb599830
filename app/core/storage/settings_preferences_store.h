#pragma once

#include "core/storage/preferences_store.h"

#include <QSettings>

namespace velmoran {

// Preferences in an INI file, by default $XDG_CONFIG_HOME/velmoran/velmoran.conf. Every write is
// synced at once (QSettings replaces the file atomically).
class SettingsPreferencesStore final : public PreferencesStore {
public:
    explicit SettingsPreferencesStore(const QString &path = defaultPath());

    [[nodiscard]] static QString defaultPath();

    [[nodiscard]] bool contains(const QString &key) const override;
    [[nodiscard]] std::optional<QString> text(const QString &key) const override;
    [[nodiscard]] std::optional<bool> flag(const QString &key) const override;
    [[nodiscard]] std::optional<QStringList> textList(const QString &key) const override;

    bool setText(const QString &key, const QString &value) override;
    bool setFlag(const QString &key, bool value) override;
    bool setTextList(const QString &key, const QStringList &value) override;
    bool remove(const QString &key) override;

private:
    bool store(const QString &key, const QVariant &value);

    mutable QSettings m_settings;
};

} // namespace velmoran
