/*
 * Writes, replaces, removes and appends to files in one directory, each path being the directory,
 * a slash and the name. replace writes the content into a hidden, uniquely named temporary file
 * beside the target through writeAll, then renames it over the target. If either step fails, the
 * temporary file is unlinked and errno is put back. openForAppend refuses a symbolic link at the
 * final name.
 */
#include "container_files.h"

#include "unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmoran {

namespace {

// Loops because write may take only part of the content. A partial count advances the view, EINTR
// retries, and any other error gives false with errno left as write set it.
bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

ContainerFiles::ContainerFiles(std::string directory) : m_directory(std::move(directory)) {}

std::string ContainerFiles::path(std::string_view name) const {
    return m_directory + "/" + std::string(name);
}

bool ContainerFiles::replace(std::string_view name, std::string_view content) const {
    // For name "a.json" the pattern ends in "/.a.json.XXXXXX"; mkostemp rewrites the six X's in
    // the buffer, so the real name is read back from it.
    std::string pattern = path("." + std::string(name) + ".XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkostemp creates the file 0600 with O_EXCL: nothing else can have it open or linked.
    UniqueFd file(::mkostemp(buffer.data(), O_CLOEXEC));
    if (!file.valid()) {
        return false;
    }
    const std::string temporary(buffer.data());
    if (!writeAll(file.get(), content) || ::rename(temporary.c_str(), path(name).c_str()) != 0) {
        // Saved because unlink may change errno, so callers see the write or rename error.
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    return true;
}

void ContainerFiles::remove(std::string_view name) const { ::unlink(path(name).c_str()); }

int ContainerFiles::openForAppend(std::string_view name) const {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // A file left by an older run may have looser bits; the log carries engine output.
        ::fchmod(fd, 0600);
    }
    return fd;
}

} // namespace velmoran
