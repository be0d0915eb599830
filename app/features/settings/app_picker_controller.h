#pragma once

#include "core/platform/installed_applications.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velmoran {

// The app picker's list: the installed applications sorted by name, the search over them, and
// which packages are already in the personal list.
// Not final: QML creates it through a derived wrapper.
class AppPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The facility failed or the host has none: a notice instead of the list.
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // Maps: name, packageName, iconName.
    Q_PROPERTY(QVariantList apps READ apps NOTIFY changed)
    Q_PROPERTY(QStringList added READ added NOTIFY changed)

public:
    // No value when the list cannot be had.
    using Source = std::function<std::optional<QList<InstalledApplication>>()>;

    explicit AppPickerController(QObject *parent = nullptr);
    explicit AppPickerController(Source source, QObject *parent = nullptr);

    [[nodiscard]] bool loading() const noexcept { return m_loading; }
    [[nodiscard]] bool failed() const noexcept { return m_failed; }
    [[nodiscard]] QVariantList apps() const;
    [[nodiscard]] const QStringList &added() const noexcept { return m_added; }
    [[nodiscard]] const QList<InstalledApplication> &shown() const noexcept { return m_shown; }

    // The host's installed-applications plug-in; no value when none is registered.
    [[nodiscard]] static std::optional<QList<InstalledApplication>> fromPlugin();
    // By display name in code-unit order (capitals before small letters).
    [[nodiscard]] static QList<InstalledApplication> sorted(QList<InstalledApplication> apps);
    // Names that contain the lower-cased query, ignoring case; an empty query keeps all.
    [[nodiscard]] static QList<InstalledApplication> filtered(const QList<InstalledApplication> &apps,
                                                               const QString &query);

    // The sheet opened with these packages already in the list; loading starts.
    Q_INVOKABLE void start(const QStringList &alreadyAdded);
    Q_INVOKABLE void setFilter(const QString &query);
    // False when the package was already added; the sheet then adds nothing.
    Q_INVOKABLE bool markAdded(const QString &packageName);

Q_SIGNALS:
    void changed();

private:
    void load();

    Source m_source;
    bool m_loading = true;
    bool m_failed = false;
    QList<InstalledApplication> m_all;
    QList<InstalledApplication> m_shown;
    QStringList m_added;
};

} // namespace velmoran
