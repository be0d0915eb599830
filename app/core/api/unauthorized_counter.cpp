/*
 * Tracks a run of consecutive 401 answers and reports when it reaches the limit.
 */
#include "core/api/unauthorized_counter.h"

namespace velmoran {

bool UnauthorizedCounter::record(std::optional<int> status, bool success) {
    if (success || status != 401) {
        m_count = 0;
        return false;
    }
    if (m_suppressed) {
        return false;
    }
    if (++m_count < limit) {
        return false;
    }
    // Restarting at zero lets the next three 401s trigger again.
    m_count = 0;
    return true;
}

} // namespace velmoran
