/*
 * Resolves and creates the per-user directory shared with the tunnel extension, under the
 * platform's generic writable data location, and restricts it to its owner.
 */
#include "container_directory.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace velmoran {

QString ContainerDirectory::path() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With no writable location the result is empty, and ensure treats that as failure.
    if (base.isEmpty()) {
        return {};
    }
    return base + QStringLiteral("/velmoran/") + QString::fromLatin1(groupName);
}

std::optional<QString> ContainerDirectory::ensure() {
    const QString path = ContainerDirectory::path();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // mkpath also succeeds when the directory already exists, so each call resets an existing
    // directory's mode to owner only.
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
