#pragma once

#include "core/utils/result.h"

#include <QByteArray>
#include <QVariant>

namespace velmoran {

// Strict JSON text to a QVariant tree: objects become QVariantMap, arrays QVariantList, strings
// QString, true/false bool, null a std::nullptr_t value. Numbers keep how they were written: a
// literal without fraction or exponent that fits 64 bits is a qint64, anything else a double.
// (Qt's own JSON classes fold 5.0 into 5, which would let a fractional integer through.)
class JsonDecoder final {
public:
    static constexpr int maxDepth = 128;

    [[nodiscard]] static Result<QVariant> decode(const QByteArray &text);

private:
    explicit JsonDecoder(const QByteArray &text);

    [[nodiscard]] QVariant parseValue(int depth);
    [[nodiscard]] QVariant parseObject(int depth);
    [[nodiscard]] QVariant parseArray(int depth);
    [[nodiscard]] QVariant parseString();
    [[nodiscard]] QVariant parseNumber();
    [[nodiscard]] QVariant parseLiteral(const char *word, const QVariant &value);
    [[nodiscard]] bool parseEscape(QString &out);
    [[nodiscard]] int parseHex4();
    void skipWhitespace();
    [[nodiscard]] bool consume(char expected);
    [[nodiscard]] char peek() const;
    void fail(const QString &what);

    const QByteArray &m_text;
    qsizetype m_position = 0;
    QString m_error;
};

} // namespace velmoran
