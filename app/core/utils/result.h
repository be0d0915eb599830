/*
 * Holds either a value or an Error in one std::variant and is built implicitly from either, so a
 * function can simply return whichever it has; callers test ok() or the bool conversion before
 * reading.
 */
#pragma once

#include "core/utils/error.h"

#include <utility>
#include <variant>

namespace velmoran {

// Either a value or an Error; stands in for std::expected until C++23.
template <typename T>
class Result final {
public:
    Result(T value) : m_data(std::move(value)) {}          // NOLINT(google-explicit-constructor)
    Result(Error error) : m_data(std::move(error)) {}      // NOLINT(google-explicit-constructor)

    // Index 0 is the value alternative, so ok() is true exactly when a value was stored.
    [[nodiscard]] bool ok() const noexcept { return m_data.index() == 0; }
    [[nodiscard]] explicit operator bool() const noexcept { return ok(); }

    [[nodiscard]] const T &value() const & { return std::get<0>(m_data); }
    // Moves the value out of an expiring Result; reading the absent alternative throws
    // std::bad_variant_access.
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_data)); }
    [[nodiscard]] const Error &error() const { return std::get<1>(m_data); }

    [[nodiscard]] const T *operator->() const { return &std::get<0>(m_data); }
    [[nodiscard]] const T &operator*() const & { return value(); }

private:
    std::variant<T, Error> m_data;
};

} // namespace velmoran
