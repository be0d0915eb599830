#pragma once

#include "core/platform/byte_reader.h"
#include "core/utils/result.h"

#include <QByteArray>
#include <QVariant>

namespace velmoran {

// Encodes the values that cross the bridge: null, flag, 64-bit integer, double, UTF-8 text,
// bytes, list, and map with text keys. Each value is a type tag followed by its payload.
class StandardMessageCodec final {
public:
    enum Tag : std::uint8_t {
        Null = 0,
        True = 1,
        False = 2,
        Int32 = 3,
        Int64 = 4,
        Float64 = 6,
        Text = 7,
        Bytes = 8,
        List = 12,
        Map = 13,
    };
    static constexpr int maxDepth = 64;

    [[nodiscard]] static Result<QByteArray> encode(const QVariant &value);
    // The message must hold exactly one value.
    [[nodiscard]] static Result<QVariant> decode(const QByteArray &message);

    // Building blocks for envelopes that hold several values in a row.
    [[nodiscard]] static bool writeValue(QByteArray &out, const QVariant &value, QString &error,
                                         int depth = 0);
    [[nodiscard]] static QVariant readValue(ByteReader &reader, int depth = 0);

private:
    static void writeSize(QByteArray &out, qsizetype size);
    static void writeLittleEndian(QByteArray &out, std::uint64_t value, int width);
    [[nodiscard]] static bool writeCollection(QByteArray &out, const QVariant &value,
                                              QString &error, int depth);
    [[nodiscard]] static QVariant readCollection(std::uint8_t tag, ByteReader &reader, int depth);
};

} // namespace velmoran
