#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmoran {

// Bounds-checked reading of a byte message. Every read either succeeds within the buffer or
// leaves the reader failed with a message; nothing is ever read past the end.
class ByteReader final {
public:
    explicit ByteReader(const QByteArray &bytes);

    [[nodiscard]] std::optional<std::uint8_t> readByte();
    [[nodiscard]] std::optional<std::uint64_t> readLittleEndian(int width);
    [[nodiscard]] std::optional<QByteArray> readBytes(qsizetype count);
    // Sizes: below 254 in one byte; 254 then 16 bits; 255 then 32 bits.
    [[nodiscard]] std::optional<qsizetype> readSize();

    [[nodiscard]] qsizetype remaining() const noexcept { return m_bytes.size() - m_position; }
    [[nodiscard]] bool atEnd() const noexcept { return remaining() == 0; }
    [[nodiscard]] bool failed() const noexcept { return !m_error.isEmpty(); }
    [[nodiscard]] const QString &error() const noexcept { return m_error; }
    void fail(const QString &message);

private:
    const QByteArray &m_bytes;
    qsizetype m_position = 0;
    QString m_error;
};

} // namespace velmoran
