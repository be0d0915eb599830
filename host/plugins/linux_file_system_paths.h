#pragma once

#include "core/platform/file_system_paths.h"

#include <QStandardPaths>

namespace velmoran {

// The XDG directories of this user: data, cache, documents and the temporary directory.
class LinuxFileSystemPaths final : public FileSystemPaths {
public:
    [[nodiscard]] QString applicationSupportDirectory() const override;
    [[nodiscard]] QString cacheDirectory() const override;
    [[nodiscard]] QString documentsDirectory() const override;
    [[nodiscard]] QString temporaryDirectory() const override;

private:
    [[nodiscard]] static QString ensure(const QString &path);
};

} // namespace velmoran
