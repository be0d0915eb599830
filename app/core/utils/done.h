#pragma once

#include "core/utils/result.h"

namespace velmoran {

// The value of an operation that yields nothing. Not std::monostate: QCoro's task promise keeps
// its own std::monostate for "no result yet", so `co_return std::monostate{}` would be lost.
struct Nothing final {};

// The result of an operation that yields nothing but may fail.
using Done = Result<Nothing>;

[[nodiscard]] inline Done done() {
    return Nothing{};
}

} // namespace velmoran
