#pragma once

#include <QStringList>

namespace httplib {
struct Request;
}

namespace velmoran::backend {

// A comma-joined query list: blanks trimmed, empty entries and repeats dropped; too long an entry
// or too many entries is ApiError 400.
[[nodiscard]] QStringList queryList(const httplib::Request &request, const char *name);

} // namespace velmoran::backend
