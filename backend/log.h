#pragma once

#include <QString>

namespace velmoran::backend {

// The service's log on standard error, one line per call, safe from any thread. Standard output
// carries only the "listening on" line.
class Log final {
public:
    static void line(const QString &text);
};

} // namespace velmoran::backend
