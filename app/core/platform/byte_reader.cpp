/*
 * Reads bytes, little-endian integers, byte runs and variable-width sizes from a message, stopping
 * at the first failure. Each read checks the stored error first, so after one failure every later
 * read returns nothing and the first message stays.
 */
#include "core/platform/byte_reader.h"

namespace velmoran {

// Only a reference is kept; the array must outlive the reader.
ByteReader::ByteReader(const QByteArray &bytes) : m_bytes(bytes) {}

void ByteReader::fail(const QString &message) {
    if (!failed()) {
        m_error = message;
    }
}

std::optional<std::uint8_t> ByteReader::readByte() {
    if (failed()) {
        return std::nullopt;
    }
    if (remaining() < 1) {
        fail(QStringLiteral("message truncated at byte %1").arg(m_position));
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(m_bytes.at(m_position++));
}

std::optional<std::uint64_t> ByteReader::readLittleEndian(int width) {
    if (failed()) {
        return std::nullopt;
    }
    if (remaining() < width) {
        fail(QStringLiteral("message truncated at byte %1").arg(m_position));
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Byte i lands at bit 8*i: bytes 0x34 0x12 read with width 2 give 0x1234.
        value |= std::uint64_t(static_cast<std::uint8_t>(m_bytes.at(m_position + i))) << (8 * i);
    }
    m_position += width;
    return value;
}

std::optional<QByteArray> ByteReader::readBytes(qsizetype count) {
    if (failed()) {
        return std::nullopt;
    }
    // A negative count fails as well, so a corrupt size cannot move the position backwards.
    if (count < 0 || count > remaining()) {
        fail(QStringLiteral("length %1 at byte %2 runs past the end").arg(count).arg(m_position));
        return std::nullopt;
    }
    QByteArray bytes = m_bytes.mid(m_position, count);
    m_position += count;
    return bytes;
}

std::optional<qsizetype> ByteReader::readSize() {
    const auto first = readByte();
    if (!first) {
        return std::nullopt;
    }
    if (*first < 254) {
        return qsizetype(*first);
    }
    const auto wide = readLittleEndian(*first == 254 ? 2 : 4);
    if (!wide) {
        return std::nullopt;
    }
    // Each size has one form, the shortest: a longer one is no message the writer makes.
    if (*wide < (*first == 254 ? 254U : 0x10000U)) {
        fail(QStringLiteral("size %1 in a longer form than it needs").arg(*wide));
        return std::nullopt;
    }
    return qsizetype(*wide);
}

} // namespace velmoran
