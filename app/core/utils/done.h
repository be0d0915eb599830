#pragma once

#include "core/utils/result.h"

#include <variant>

namespace velmoran {

// The result of an operation that yields nothing but may fail.
using Done = Result<std::monostate>;

[[nodiscard]] inline Done done() {
    return std::monostate{};
}

} // namespace velmoran
