/*
 * Frames method calls and their replies on top of StandardMessageCodec's value encoding. A call is
 * two values back to back, the name then the argument. A reply starts with an envelope byte, 0
 * followed by one value or 1 followed by three, and an empty reply stands for NotImplemented. The
 * decoders read every expected value, then check the types, then require that no bytes are left,
 * and they turn any failure recorded on the ByteReader into a CODEC_ERROR.
 */
#include "core/platform/standard_method_codec.h"

#include "core/platform/byte_reader.h"
#include "core/platform/standard_message_codec.h"

namespace velmoran {
namespace {

constexpr char successByte = 0;
constexpr char errorByte = 1;

Error codecError(const QString &message) {
    return Error{QStringLiteral("CODEC_ERROR"), message, {}};
}

} // namespace

Result<QByteArray> StandardMethodCodec::encodeMethodCall(const MethodCall &call) {
    QByteArray out;
    QString error;
    // Both values go into one buffer; if the name fails to encode, the argument is never written.
    if (!StandardMessageCodec::writeValue(out, call.method, error) ||
        !StandardMessageCodec::writeValue(out, call.arguments, error)) {
        return codecError(error);
    }
    return out;
}

Result<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray &message) {
    ByteReader reader(message);
    const QVariant method = StandardMessageCodec::readValue(reader);
    // A non-text name is reported only when reading it succeeded, so a read failure keeps its own
    // message.
    if (!reader.failed() && method.typeId() != QMetaType::QString) {
        reader.fail(QStringLiteral("method name is not a text"));
    }
    // The argument is read even after the name has failed; the call is then discarded below.
    QVariant arguments = StandardMessageCodec::readValue(reader);
    if (!reader.failed() && !reader.atEnd()) {
        reader.fail(QStringLiteral("%1 bytes left after the call").arg(reader.remaining()));
    }
    if (reader.failed()) {
        return codecError(reader.error());
    }
    return MethodCall{method.toString(), std::move(arguments)};
}

Result<QByteArray> StandardMethodCodec::encodeResult(const MethodResult &result) {
    QByteArray out;
    QString error;
    bool written = true;
    switch (result.kind()) {
    case MethodResult::Kind::NotImplemented:
        // NotImplemented encodes as zero bytes, which decodeResult maps back to NotImplemented.
        return out;
    case MethodResult::Kind::Success:
        out.append(successByte);
        written = StandardMessageCodec::writeValue(out, result.value(), error);
        break;
    case MethodResult::Kind::Error:
        out.append(errorByte);
        written = StandardMessageCodec::writeValue(out, result.code(), error) &&
                  StandardMessageCodec::writeValue(out, result.message(), error) &&
                  StandardMessageCodec::writeValue(out, result.details(), error);
        break;
    }
    if (!written) {
        return codecError(error);
    }
    return out;
}

MethodResult StandardMethodCodec::decodeResult(const QByteArray &reply) {
    // An empty reply is checked before anything is read, so it never counts as malformed.
    if (reply.isEmpty()) {
        return MethodResult::notImplemented();
    }
    ByteReader reader(reply);
    // The reply is non-empty here, so the envelope byte is present.
    const auto kind = reader.readByte();
    MethodResult result = MethodResult::notImplemented();
    if (kind == successByte) {
        result = MethodResult::success(StandardMessageCodec::readValue(reader));
    } else if (kind == errorByte) {
        const QVariant code = StandardMessageCodec::readValue(reader);
        const QVariant message = StandardMessageCodec::readValue(reader);
        // All three error fields are read before their types are checked; details may be any
        // value.
        const QVariant details = StandardMessageCodec::readValue(reader);
        if (!reader.failed() && code.typeId() != QMetaType::QString) {
            reader.fail(QStringLiteral("error code is not a text"));
        }
        if (!reader.failed() && message.typeId() != QMetaType::QString) {
            reader.fail(QStringLiteral("error message is not a text"));
        }
        // The result is built even when a check failed; the codec error below then replaces it.
        result = MethodResult::error(code.toString(), message.toString(), details);
    } else {
        reader.fail(QStringLiteral("unknown reply envelope %1").arg(int(*kind)));
    }
    if (!reader.failed() && !reader.atEnd()) {
        reader.fail(QStringLiteral("%1 bytes left after the reply").arg(reader.remaining()));
    }
    if (reader.failed()) {
        // A malformed reply becomes an Error result with the reader's message, not NotImplemented.
        return MethodResult::error(QStringLiteral("CODEC_ERROR"), reader.error());
    }
    return result;
}

} // namespace velmoran
