#pragma once

#include <sys/types.h>

namespace velmoran {

// A process that exists and has not exited (a zombie has).
[[nodiscard]] bool isLiveProcess(pid_t pid);

} // namespace velmoran
