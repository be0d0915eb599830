#pragma once

#include <string>
#include <string_view>

namespace velmoran {

// The shared container directory the host and the extension talk through. Every file the
// extension puts there is private to its owner (0600) from the moment it exists, and symbolic
// links planted under its names are never followed.
class ContainerFiles final {
public:
    explicit ContainerFiles(std::string directory);

    [[nodiscard]] const std::string &directory() const { return m_directory; }
    [[nodiscard]] std::string path(std::string_view name) const;

    // Replaces the file in one step (a temporary file beside it, then rename), so a reader sees
    // the old content or the new, never a part. False with errno set on failure.
    [[nodiscard]] bool replace(std::string_view name, std::string_view content) const;
    void remove(std::string_view name) const;

    // An append-only descriptor on the file, created 0600 when missing; -1 on failure.
    [[nodiscard]] int openForAppend(std::string_view name) const;

private:
    std::string m_directory;
};

} // namespace velmoran
