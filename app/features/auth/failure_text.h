#pragma once

#include "core/api/api_failure.h"

#include <QString>

namespace velmoran {

// How the sign-in screens read a failed backend call.
class FailureText final {
public:
    FailureText() = delete;

    // The failure in words, kind first: "connection error: Connection refused".
    [[nodiscard]] static QString describe(const ApiFailure &failure);

    // Whether a failure's text names a time-out or a connection, network or socket problem.
    [[nodiscard]] static bool isConnectionProblem(const QString &text);

    // For an error status from the backend: the answer's "error" member as text; empty for any
    // other failure, and when there is no body or no such member.
    [[nodiscard]] static QString errorCode(const ApiFailure &failure);
};

} // namespace velmoran
