#pragma once

#include <QtGlobal>

#include <chrono>

namespace velmoran {

// Every duration and bound of the backend client; tests shrink them.
struct ApiTimings final {
    // A request that has not reached the server by then fails as a connection time-out.
    std::chrono::milliseconds connectTimeout{10000};
    // How long a request waits for the stored token and for the device identifier.
    std::chrono::milliseconds credentialReadLimit{5000};
    // Limits that callers put on single operations.
    std::chrono::milliseconds configLimit{3000};
    std::chrono::milliseconds profileLimit{5000};
    std::chrono::milliseconds sendCodeLimit{10000};
    // Larger answers are refused rather than held in memory.
    qint64 maxAnswerBytes = 4 * 1024 * 1024;
};

} // namespace velmoran
