#pragma once

#include <QString>
#include <QStringList>

namespace velmoran {

// Which packet-tunnel extension to run. A path or name set explicitly wins; the default name is
// looked for where the package and the install script put it, then on PATH.
class ExtensionLocator final {
public:
    static constexpr const char *defaultName = "velmoran-packet-tunnel";

    [[nodiscard]] static QStringList installedDirectories();
    // `setting` is the configured extension; empty when none is found anywhere.
    [[nodiscard]] static QString locate(const QString &setting,
                                        const QStringList &directories = installedDirectories());
};

} // namespace velmoran
