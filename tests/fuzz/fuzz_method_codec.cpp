// The bridge codec: any bytes decode to a value or a CODEC_ERROR, and whatever decodes encodes
// back to exactly the bytes it came from, for plain messages, method calls and replies alike.
#include "fuzz_check.h"

#include "core/platform/standard_message_codec.h"
#include "core/platform/standard_method_codec.h"

using namespace velmoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input = fuzz::bytes(data, size);

    const auto value = StandardMessageCodec::decode(input);
    if (value) {
        const auto again = StandardMessageCodec::encode(*value);
        FUZZ_CHECK(again.ok(), "a decoded message does not encode");
        FUZZ_CHECK(*again == input, "a decoded message encodes to other bytes");
    } else {
        FUZZ_CHECK(value.error().code == QStringLiteral("CODEC_ERROR"), "message error code");
    }

    const auto call = StandardMethodCodec::decodeMethodCall(input);
    if (call) {
        const auto again = StandardMethodCodec::encodeMethodCall(*call);
        FUZZ_CHECK(again.ok(), "a decoded call does not encode");
        FUZZ_CHECK(*again == input, "a decoded call encodes to other bytes");
    }

    const MethodResult reply = StandardMethodCodec::decodeResult(input);
    const bool malformed = reply.isError() && reply.code() == QStringLiteral("CODEC_ERROR");
    if (!malformed) {
        const auto again = StandardMethodCodec::encodeResult(reply);
        FUZZ_CHECK(again.ok(), "a decoded reply does not encode");
        FUZZ_CHECK(*again == input, "a decoded reply encodes to other bytes");
    }
    return 0;
}
