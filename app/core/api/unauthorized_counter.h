#pragma once

#include <optional>

namespace velmoran {

// Counts 401 answers in a row over all requests; every third one asks for a forced sign-out.
class UnauthorizedCounter final {
public:
    static constexpr int limit = 3;

    // Records one finished request: `status` of the answer if one came, `success` for 2xx.
    // Returns true when the forced sign-out is due.
    [[nodiscard]] bool record(std::optional<int> status, bool success);

    // While raised, 401 answers neither count nor reset the count.
    void setSuppressed(bool suppressed) noexcept { m_suppressed = suppressed; }
    [[nodiscard]] bool suppressed() const noexcept { return m_suppressed; }
    [[nodiscard]] int count() const noexcept { return m_count; }

private:
    int m_count = 0;
    bool m_suppressed = false;
};

} // namespace velmoran
