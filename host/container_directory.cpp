#include "container_directory.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace velmoran {

std::optional<QString> ContainerDirectory::ensure() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        return std::nullopt;
    }
    const QString path = base + QStringLiteral("/velmoran/") + QString::fromLatin1(groupName);
    if (!QDir().mkpath(path)) {
        return std::nullopt;
    }
    // The container holds the tunnel's options with the account's credentials: owner only.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return std::nullopt;
    }
    return path;
}

} // namespace velmoran
