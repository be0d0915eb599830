/*
 * Encodes a handler's answer with StandardMethodCodec and sends it through the shared
 * MessengerReply; success, error and notImplemented all go through send.
 */
#include "core/platform/method_reply.h"

#include "core/platform/standard_method_codec.h"

namespace velmoran {

MethodReply::MethodReply(MessengerReply reply) : m_reply(std::move(reply)) {}

void MethodReply::success(QVariant value) const {
    send(MethodResult::success(std::move(value)));
}

void MethodReply::error(QString code, QString message, QVariant details) const {
    send(MethodResult::error(std::move(code), std::move(message), std::move(details)));
}

void MethodReply::notImplemented() const {
    send(MethodResult::notImplemented());
}

// Answers after the first are ignored by MessengerReply.
void MethodReply::send(const MethodResult &result) const {
    auto encoded = StandardMethodCodec::encodeResult(result);
    if (!encoded) {
        // A value the codec cannot carry still gets an answer the caller can read.
        encoded = StandardMethodCodec::encodeResult(
            MethodResult::error(QStringLiteral("CODEC_ERROR"), encoded.error().message));
    }
    // If even the error result fails to encode, an empty reply is sent.
    m_reply.send(encoded.ok() ? encoded.value() : QByteArray());
}

} // namespace velmoran
