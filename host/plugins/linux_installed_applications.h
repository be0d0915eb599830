#pragma once

#include "core/platform/installed_applications.h"

#include <QStringList>

namespace velmoran {

// The desktop entries (Type=Application, shown in menus) under the XDG data directories. An id
// found in an earlier directory hides the same id in later ones, as the menus do.
class LinuxInstalledApplications final : public InstalledApplications {
public:
    // Data directories in precedence order; none means $XDG_DATA_HOME then $XDG_DATA_DIRS.
    explicit LinuxInstalledApplications(QStringList dataDirectories = {});

    [[nodiscard]] QList<InstalledApplication> list() const override;

private:
    QStringList m_dataDirectories;
};

} // namespace velmoran
