/*
 * Holds either a backend call's value or its ApiFailure in one variant. Both constructors are
 * implicit, so a coroutine can co_return a value or a failure directly. ok() tells which one is
 * held, and the accessors for the other throw std::bad_variant_access.
 */
#pragma once

#include "core/api/api_failure.h"
#include "core/utils/done.h"

#include <utility>
#include <variant>

namespace velmoran {

// A backend call's value or its ApiFailure.
template <typename T>
class ApiResult final {
public:
    ApiResult(T value) : m_data(std::move(value)) {}           // NOLINT(google-explicit-constructor)
    ApiResult(ApiFailure failure) : m_data(std::move(failure)) {} // NOLINT(google-explicit-constructor)

    // Index 0 is T because T is listed first in the variant.
    [[nodiscard]] bool ok() const noexcept { return m_data.index() == 0; }
    [[nodiscard]] explicit operator bool() const noexcept { return ok(); }

    [[nodiscard]] const T &value() const & { return std::get<0>(m_data); }
    // On an rvalue the value is moved out, leaving this result's own copy moved-from.
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_data)); }
    [[nodiscard]] const ApiFailure &failure() const { return std::get<1>(m_data); }

    [[nodiscard]] const T *operator->() const { return &std::get<0>(m_data); }
    [[nodiscard]] const T &operator*() const & { return value(); }

private:
    std::variant<T, ApiFailure> m_data;
};

// For operations that hand nothing back.
using ApiDone = ApiResult<Nothing>;

} // namespace velmoran
