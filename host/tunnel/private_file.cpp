/*
 * Writes a file that only its owner can read by filling a temporary sibling, forcing it to disk
 * and renaming it over the target. On any failure the temporary file is removed and the target is
 * left as it was.
 */
#include "tunnel/private_file.h"

#include "tunnel/system_error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {
namespace {

// Loops because `write` may accept only part of the data, and retries on `EINTR`. `fsync` makes
// sure the bytes are on disk before the rename publishes them.
Result<bool> writeAll(int fd, const QByteArray &content) {
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemError(errno);
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        return systemError(errno);
    }
    return true;
}

} // namespace

Result<bool> PrivateFile::write(const QString &path, const QByteArray &content) {
    const QByteArray target = QFile::encodeName(path);
    // In the same directory as the target, so `rename` replaces it on the same filesystem.
    const QByteArray temporary = target + ".tmp";
    // Created 0600 from the first byte: the content may carry credentials.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return systemError(errno);
    }
    // The mode given to `open` is reduced by the umask and does not apply to a file that already
    // existed, so `fchmod` enforces 0600.
    Result<bool> result = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? writeAll(fd, content)
                                                                 : Result<bool>(systemError(errno));
    // A close failure is recorded only when nothing failed before it.
    if (::close(fd) != 0 && result.ok()) {
        result = systemError(errno);
    }
    if (result.ok() && ::rename(temporary.constData(), target.constData()) != 0) {
        result = systemError(errno);
    }
    if (!result.ok()) {
        ::unlink(temporary.constData());
    }
    return result;
}

} // namespace velmoran
