#pragma once

#include "core/api/api_failure.h"

#include <QString>

namespace velmoran {

// The backend's "error" member of a failed answer, as the screens read it.
class BackendError final {
public:
    BackendError() = delete;

    // The member as text (numbers and flags in their text form); empty when the failure carries
    // no answer, the body is not an object, or the member is missing or null.
    [[nodiscard]] static QString text(const ApiFailure &failure);
};

} // namespace velmoran
