/*
 * Answers directory queries from Qt's writable standard locations and creates each directory
 * before returning it. Data and cache get a velmoran subdirectory; documents do not, and the
 * temporary path is not created.
 */
#include "plugins/linux_file_system_paths.h"

#include <QDir>

namespace velmoran {

QString LinuxFileSystemPaths::ensure(const QString &path) {
    // Empty when the path is empty or mkpath fails, so a non-empty result is a directory that
    // exists.
    return !path.isEmpty() && QDir().mkpath(path) ? path : QString();
}

QString LinuxFileSystemPaths::applicationSupportDirectory() const {
    return ensure(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/velmoran"));
}

QString LinuxFileSystemPaths::cacheDirectory() const {
    return ensure(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                  QStringLiteral("/velmoran"));
}

QString LinuxFileSystemPaths::documentsDirectory() const {
    return ensure(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString LinuxFileSystemPaths::temporaryDirectory() const {
    return QDir::tempPath();
}

} // namespace velmoran
