#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velmoran {

// One well-known service the user can let bypass the tunnel.
struct SettingsServiceItem final {
    QString id;
    QString label;
    QStringList domains; // what the editor shows; the connection uses its own, longer table
};

// A group of services with its switch and its Material icon (a glyph of our icon font).
struct SettingsPresetGroup final {
    QString id;
    QString label;
    QString icon;
    QList<SettingsServiceItem> services;
};

// The constant catalogue of the exclusions editor: three groups, 42 services. The ids are the
// keys of the connection's service table; the domains shown are the first ones of that table.
class SettingsPresets final {
public:
    SettingsPresets() = delete;

    [[nodiscard]] static const QList<SettingsPresetGroup> &groups();
    // Every service id, group by group, in catalogue order.
    [[nodiscard]] static QStringList allServiceIds();
    // Nothing for an unknown id.
    [[nodiscard]] static const SettingsPresetGroup *group(const QString &id);
};

} // namespace velmoran
