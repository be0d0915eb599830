#pragma once

#include "core/utils/error.h"

#include <cstring>

namespace velmoran {

// An OS error as a value: the number as code, the system's description as message.
[[nodiscard]] inline Error systemError(int errnum) {
    return Error{QString::number(errnum), QString::fromLocal8Bit(std::strerror(errnum)), errnum};
}

// The same with a description of our own.
[[nodiscard]] inline Error systemError(int errnum, QString description) {
    return Error{QString::number(errnum), std::move(description), errnum};
}

} // namespace velmoran
