/*
 * Turns QVariant values into tagged byte messages and back, recursing through lists and maps with
 * a depth counter capped at maxDepth. Writers append a tag byte, then a little-endian payload or a
 * size-prefixed body, and report errors through a false return and an out-parameter, leaving
 * partial output in the buffer. Readers pull from a ByteReader and record failures on it while
 * returning an invalid QVariant, so callers must check reader.failed() rather than the value. The
 * reader also refuses input the writer never produces, such as small integers in the long form or
 * unsorted map keys, so each value has a single encoding.
 */
#include "core/platform/standard_message_codec.h"

#include <QVariantList>
#include <QVariantMap>

#include <bit>
#include <limits>

namespace velmoran {

void StandardMessageCodec::writeSize(QByteArray &out, qsizetype size) {
    // Sizes below 254 take one byte; 254 and 255 mark a 2- or 4-byte little-endian size that
    // follows. Example: 300 is written as FE 2C 01.
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xFFFF) {
        out.append(char(254));
        writeLittleEndian(out, std::uint64_t(size), 2);
    } else {
        out.append(char(255));
        writeLittleEndian(out, std::uint64_t(size), 4);
    }
}

void StandardMessageCodec::writeLittleEndian(QByteArray &out, std::uint64_t value, int width) {
    // Emits the low width bytes of value, least significant first; any higher bytes are dropped.
    for (int i = 0; i < width; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

bool StandardMessageCodec::writeValue(QByteArray &out, const QVariant &value, QString &error,
                                      int depth) {
    // The top value has depth 0, so depths 0 through maxDepth are accepted; readValue applies the
    // same bound.
    if (depth > maxDepth) {
        error = QStringLiteral("value nested deeper than %1 levels").arg(maxDepth);
        return false;
    }
    switch (value.typeId()) {
    // An invalid QVariant and an explicit null both become the single Null tag.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append(char(Null));
        return true;
    case QMetaType::Bool:
        out.append(char(value.toBool() ? True : False));
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // The wire integer is signed, so unsigned 64-bit values above the qint64 maximum are
        // refused instead of wrapping.
        if (value.typeId() == QMetaType::ULongLong &&
            value.toULongLong() > std::uint64_t(std::numeric_limits<qint64>::max())) {
            error = QStringLiteral("integer does not fit 64 bits");
            return false;
        }
        const qint64 number = value.toLongLong();
        // Values in the qint32 range take the 4-byte Int32 form and all others the 8-byte Int64
        // form. Example: -1 becomes 03 FF FF FF FF, because the cast to uint64 keeps the two's
        // complement and only the low 4 bytes are written.
        const bool small = number >= std::numeric_limits<qint32>::min() &&
                           number <= std::numeric_limits<qint32>::max();
        out.append(char(small ? Int32 : Int64));
        writeLittleEndian(out, std::uint64_t(number), small ? 4 : 8);
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        out.append(char(Float64));
        // The double's bit pattern goes out unchanged, so negative zero and NaN payloads survive;
        // a float is widened to double first.
        writeLittleEndian(out, std::bit_cast<std::uint64_t>(value.toDouble()), 8);
        return true;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        out.append(char(Text));
        // The size counts UTF-8 bytes, not characters.
        writeSize(out, utf8.size());
        out.append(utf8);
        return true;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        out.append(char(Bytes));
        writeSize(out, bytes.size());
        out.append(bytes);
        return true;
    }
    default:
        return writeCollection(out, value, error, depth);
    }
}

bool StandardMessageCodec::writeCollection(QByteArray &out, const QVariant &value, QString &error,
                                           int depth) {
    // Only real maps and hashes become Map. Entries follow QVariantMap's ascending key order, so a
    // hash is also written sorted with unique keys, which readCollection requires.
    if (value.canConvert<QVariantMap>() && (value.typeId() == QMetaType::QVariantMap ||
                                            value.typeId() == QMetaType::QVariantHash)) {
        const QVariantMap map = value.toMap();
        out.append(char(Map));
        writeSize(out, map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!writeValue(out, it.key(), error, depth + 1) ||
                !writeValue(out, it.value(), error, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    // A string list is converted to a QVariantList and written as a List of Text values.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        const QVariantList list = value.toList();
        out.append(char(List));
        writeSize(out, list.size());
        for (const QVariant &element : list) {
            if (!writeValue(out, element, error, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    // Every other type fails here, and its type name goes into the error.
    error = QStringLiteral("cannot encode a value of type %1")
                .arg(QString::fromLatin1(value.metaType().name()));
    return false;
}

QVariant StandardMessageCodec::readValue(ByteReader &reader, int depth) {
    if (depth > maxDepth) {
        reader.fail(QStringLiteral("value nested deeper than %1 levels").arg(maxDepth));
        return {};
    }
    const auto tag = reader.readByte();
    if (!tag) {
        return {};
    }
    switch (*tag) {
    case Null:
        // Null decodes to an invalid QVariant, the same value a failure returns, so only
        // reader.failed() tells them apart.
        return {};
    case True:
        return true;
    case False:
        return false;
    case Int32: {
        const auto raw = reader.readLittleEndian(4);
        // The 4 bytes are read as a signed 32-bit value and widened, so integers always decode as
        // qint64 whichever form they came in; FF FF FF FF gives -1.
        return raw ? QVariant(qint64(qint32(std::uint32_t(*raw)))) : QVariant();
    }
    case Int64: {
        const auto raw = reader.readLittleEndian(8);
        if (!raw) {
            return {};
        }
        const auto number = qint64(*raw);
        // The writer puts every integer that fits 32 bits in the short form.
        if (number >= std::numeric_limits<qint32>::min() &&
            number <= std::numeric_limits<qint32>::max()) {
            reader.fail(QStringLiteral("integer %1 in the long form").arg(number));
            return {};
        }
        return QVariant(number);
    }
    case Float64: {
        const auto raw = reader.readLittleEndian(8);
        // The 8 bytes are reinterpreted as a double bit for bit, mirroring the writer.
        return raw ? QVariant(std::bit_cast<double>(*raw)) : QVariant();
    }
    case Text:
    case Bytes: {
        const auto size = reader.readSize();
        // When the size cannot be read, the body read is skipped; either failure returns an
        // invalid value.
        const auto bytes = size ? reader.readBytes(*size) : std::nullopt;
        if (!bytes) {
            return {};
        }
        if (*tag == Bytes) {
            return QVariant(*bytes);
        }
        // Invalid UTF-8 would turn into replacement characters: another text than was sent.
        QString text = QString::fromUtf8(*bytes);
        if (text.toUtf8() != *bytes) {
            reader.fail(QStringLiteral("text is not valid UTF-8"));
            return {};
        }
        return QVariant(std::move(text));
    }
    default:
        // Tags not handled above go to readCollection, which also rejects unknown tags.
        return readCollection(*tag, reader, depth);
    }
}

QVariant StandardMessageCodec::readCollection(std::uint8_t tag, ByteReader &reader, int depth) {
    if (tag != List && tag != Map) {
        reader.fail(QStringLiteral("unknown type tag %1").arg(tag));
        return {};
    }
    const auto size = reader.readSize();
    if (!size) {
        return {};
    }
    // Every element takes at least one byte: a larger count cannot be honest.
    if (*size > reader.remaining()) {
        reader.fail(QStringLiteral("count %1 runs past the end").arg(*size));
        return {};
    }
    if (tag == List) {
        QVariantList list;
        list.reserve(*size);
        // The loop stops at the first failure, and a failed list returns an invalid value, not the
        // elements read so far.
        for (qsizetype i = 0; i < *size && !reader.failed(); ++i) {
            list.append(readValue(reader, depth + 1));
        }
        return reader.failed() ? QVariant() : QVariant(list);
    }
    QVariantMap map;
    // previous holds the last key so that each new key can be compared with it; QString's < is the
    // same order QVariantMap uses when writing.
    QString previous;
    for (qsizetype i = 0; i < *size && !reader.failed(); ++i) {
        const QVariant key = readValue(reader, depth + 1);
        // Each check runs only if nothing has failed yet, so one entry raises at most one of these
        // failures.
        if (!reader.failed() && key.typeId() != QMetaType::QString) {
            reader.fail(QStringLiteral("map key is not a text"));
        }
        // Keys are written in ascending order, each once; a repeated key would silently drop
        // a value.
        if (!reader.failed() && i > 0 && !(previous < key.toString())) {
            reader.fail(QStringLiteral("map keys repeated or out of order"));
        }
        previous = key.toString();
        // The value is still read after a key check fails; the whole map is discarded at the end
        // because failed() is set.
        const QVariant element = readValue(reader, depth + 1);
        map.insert(key.toString(), element);
    }
    return reader.failed() ? QVariant() : QVariant(map);
}

Result<QByteArray> StandardMessageCodec::encode(const QVariant &value) {
    QByteArray out;
    QString error;
    if (!writeValue(out, value, error)) {
        // Writer errors become a CODEC_ERROR carrying the writer's message, and the partial buffer
        // is dropped.
        return Error{QStringLiteral("CODEC_ERROR"), error, {}};
    }
    return out;
}

Result<QVariant> StandardMessageCodec::decode(const QByteArray &message) {
    ByteReader reader(message);
    QVariant value = readValue(reader);
    // Trailing bytes fail the decode, so a message holds exactly one value; a clean read that
    // leaves 2 bytes reports "2 bytes left after the value".
    if (!reader.failed() && !reader.atEnd()) {
        reader.fail(QStringLiteral("%1 bytes left after the value").arg(reader.remaining()));
    }
    if (reader.failed()) {
        return Error{QStringLiteral("CODEC_ERROR"), reader.error(), {}};
    }
    return value;
}

} // namespace velmoran
