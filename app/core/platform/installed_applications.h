#pragma once

#include <QList>
#include <QString>

namespace velmoran {

// One application the user can start from the desktop's menus.
struct InstalledApplication final {
    QString name;
    QString packageName; // the desktop-file id, e.g. "org.mozilla.firefox.desktop"
    QString iconName;    // a theme icon name or an absolute path; may be empty

    friend bool operator==(const InstalledApplication &, const InstalledApplication &) = default;
};

class InstalledApplications {
public:
    static constexpr const char *pluginName = "installed_applications";

    virtual ~InstalledApplications() = default;
    // Sorted by name, each id once.
    [[nodiscard]] virtual QList<InstalledApplication> list() const = 0;
};

} // namespace velmoran
