#pragma once

#include "core/platform/method_result.h"
#include "core/utils/result.h"

#include <QByteArray>

namespace velmoran {

// Method calls and their replies as byte messages. A call is the method name followed by its
// argument; a reply is 0 and the value, or 1 and code, message, details. An empty reply means
// that the method is not implemented.
class StandardMethodCodec final {
public:
    [[nodiscard]] static Result<QByteArray> encodeMethodCall(const MethodCall &call);
    [[nodiscard]] static Result<MethodCall> decodeMethodCall(const QByteArray &message);

    [[nodiscard]] static Result<QByteArray> encodeResult(const MethodResult &result);
    // A malformed reply becomes an error result with the code "CODEC_ERROR".
    [[nodiscard]] static MethodResult decodeResult(const QByteArray &reply);
};

} // namespace velmoran
