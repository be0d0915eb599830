#include "tunnel/extension_locator.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace velmoran {

QStringList ExtensionLocator::installedDirectories() {
    return {QStringLiteral("/usr/libexec/velmoran"), QStringLiteral("/usr/local/libexec/velmoran")};
}

QString ExtensionLocator::locate(const QString &setting, const QStringList &directories) {
    if (setting.contains(QLatin1Char('/'))) {
        return setting;
    }
    if (setting == QLatin1String(defaultName)) {
        for (const QString &directory : directories) {
            const QFileInfo candidate(directory + QLatin1Char('/') + setting);
            // Present but not executable for us (not in the group yet) still counts: the start
            // then fails with a reason the user can act on, rather than running something else.
            if (candidate.isFile()) {
                return candidate.filePath();
            }
        }
    }
    return QStandardPaths::findExecutable(setting);
}

} // namespace velmoran
