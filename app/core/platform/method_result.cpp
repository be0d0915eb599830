/*
 * Factories that each build a MethodResult of one kind and fill only the members that kind uses.
 * notImplemented relies on the default-constructed result, whose kind is already NotImplemented
 * and whose members are empty.
 */
#include "core/platform/method_result.h"

namespace velmoran {

MethodResult MethodResult::success(QVariant value) {
    MethodResult result;
    result.m_kind = Kind::Success;
    result.m_value = std::move(value);
    return result;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details) {
    MethodResult result;
    result.m_kind = Kind::Error;
    result.m_code = std::move(code);
    result.m_message = std::move(message);
    result.m_details = std::move(details);
    return result;
}

MethodResult MethodResult::notImplemented() {
    return MethodResult();
}

} // namespace velmoran
