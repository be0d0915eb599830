#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A broken property is a fault like a crash: say which and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property broken: %s (%s:%d)\n", what, __FILE__, __LINE__);       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace velmoran::fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size) {
    // A deep copy: QByteArray::fromRawData would let the parsers keep views into libFuzzer's buffer.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace velmoran::fuzz
