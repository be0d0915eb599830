/*
 * Backs the picker sheet. start records the packages already added and defers load through a
 * zero-delay timer. load pulls the list from the Source (the plug-in by default), sorts it into
 * m_all and shows all of it. setFilter narrows m_shown, which apps converts into maps for QML.
 * Every state change emits the single changed signal.
 */
#include "app_picker_controller.h"

#include "core/platform/plugin_registry.h"

#include <QTimer>

#include <algorithm>

namespace velmoran {

// Delegates to the Source constructor with fromPlugin as the list provider.
AppPickerController::AppPickerController(QObject *parent)
    : AppPickerController(&AppPickerController::fromPlugin, parent) {}

AppPickerController::AppPickerController(Source source, QObject *parent)
    : QObject(parent), m_source(std::move(source)) {}

std::optional<QList<InstalledApplication>> AppPickerController::fromPlugin() {
    PluginRegistry *registry = PluginRegistry::current();
    InstalledApplications *facility =
        registry != nullptr
            ? registry->find<InstalledApplications>(QString::fromLatin1(InstalledApplications::pluginName))
            : nullptr;
    // A missing registry and a missing plug-in both end as no value, which load reports as failed.
    if (facility == nullptr) {
        return std::nullopt;
    }
    return facility->list();
}

QList<InstalledApplication> AppPickerController::sorted(QList<InstalledApplication> apps) {
    // The sort is stable, so apps with identical names keep the order the source gave them.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const InstalledApplication &a, const InstalledApplication &b) { return a.name < b.name; });
    return apps;
}

QList<InstalledApplication> AppPickerController::filtered(const QList<InstalledApplication> &apps,
                                                           const QString &query) {
    // Lower-casing both sides makes the match ignore case: the query "FIRE" becomes "fire" and
    // keeps "Firefox".
    const QString needle = query.toLower();
    if (needle.isEmpty()) {
        return apps;
    }
    QList<InstalledApplication> matches;
    for (const InstalledApplication &app : apps) {
        if (app.name.toLower().contains(needle)) {
            matches.append(app);
        }
    }
    return matches;
}

QVariantList AppPickerController::apps() const {
    QVariantList rows;
    for (const InstalledApplication &app : m_shown) {
        rows.append(QVariantMap{{QStringLiteral("name"), app.name},
                                {QStringLiteral("packageName"), app.packageName},
                                {QStringLiteral("iconName"), app.iconName}});
    }
    return rows;
}

void AppPickerController::start(const QStringList &alreadyAdded) {
    m_added = alreadyAdded;
    m_loading = true;
    m_failed = false;
    Q_EMIT changed();
    // After the sheet has shown its ring: reading the desktop entries takes a moment.
    QTimer::singleShot(0, this, &AppPickerController::load);
}

void AppPickerController::load() {
    // An empty Source function is treated the same as an unavailable list.
    const std::optional<QList<InstalledApplication>> apps = m_source ? m_source() : std::nullopt;
    m_loading = false;
    m_failed = !apps.has_value();
    m_all = apps ? sorted(*apps) : QList<InstalledApplication>();
    // Text typed while loading is not applied until it changes again.
    m_shown = m_all;
    Q_EMIT changed();
}

void AppPickerController::setFilter(const QString &query) {
    m_shown = filtered(m_all, query);
    Q_EMIT changed();
}

bool AppPickerController::markAdded(const QString &packageName) {
    // Packages are compared by exact name; a repeat changes nothing and emits nothing.
    if (m_added.contains(packageName)) {
        return false;
    }
    m_added.append(packageName);
    Q_EMIT changed();
    return true;
}

} // namespace velmoran
