#pragma once

#include "core/utils/result.h"

#include <QByteArray>
#include <QString>

namespace velmoran {

// Files only their owner may read, replaced atomically: readers see the old or the new content.
class PrivateFile final {
public:
    // Writes `content` to `path` with mode 0600, through a temporary file in the same directory.
    [[nodiscard]] static Result<bool> write(const QString &path, const QByteArray &content);
};

} // namespace velmoran
