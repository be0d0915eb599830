#pragma once

#include <QString>

namespace velmoran {

// Where the application keeps its files. Directories are created on first request; an empty
// text means that one could not be made.
class FileSystemPaths {
public:
    static constexpr const char *pluginName = "file_system_paths";

    virtual ~FileSystemPaths() = default;
    [[nodiscard]] virtual QString applicationSupportDirectory() const = 0;
    [[nodiscard]] virtual QString cacheDirectory() const = 0;
    [[nodiscard]] virtual QString documentsDirectory() const = 0;
    [[nodiscard]] virtual QString temporaryDirectory() const = 0;
};

} // namespace velmoran
