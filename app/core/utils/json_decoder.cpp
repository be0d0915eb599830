/*
 * A strict JSON parser that yields QVariant values: objects become QVariantMap, arrays
 * QVariantList, strings QString, true and false bool, null a variant holding nullptr. Numbers
 * become qint64 when they are integral and fit, and double otherwise. decode runs a recursive
 * descent over one byte buffer with a shared position. The first failure stores a message with its
 * offset, and after that consume no longer advances, so every loop ends. Trailing text, nesting
 * past maxDepth, invalid UTF-8 and unpaired surrogates are all errors.
 */
#include "core/utils/json_decoder.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>

namespace velmoran {
namespace {

// Where the first significant digit of a well-formed JSON number stands: above 0 for numbers of
// at least 1, 0 or below for smaller ones. Saturates, so any exponent is safe.
qint64 decimalMagnitude(const char *first, const char *last) {
    // Counts integer digits from the first non-zero one: "120.5" gives 3.
    const char *at = first + (*first == '-' ? 1 : 0);
    qint64 magnitude = 0;
    bool significant = false;
    for (; at != last && *at >= '0' && *at <= '9'; ++at) {
        significant = significant || *at != '0';
        magnitude += significant ? 1 : 0;
    }
    if (at != last && *at == '.') {
        for (++at; at != last && *at >= '0' && *at <= '9'; ++at) {
            // For a number below 1, each zero after the point that comes before the first non-zero
            // digit lowers the count: "0.004" gives -2.
            if (!significant && *at == '0') {
                --magnitude;
            }
            significant = significant || *at != '0';
        }
    }
    // A mantissa of zeros only, such as "0.0e999", is 0 whatever its exponent.
    if (!significant) {
        return 0;
    }
    if (at != last && (*at == 'e' || *at == 'E')) {
        ++at;
        const bool negative = *at == '-';
        at += (*at == '-' || *at == '+') ? 1 : 0;
        qint64 exponent = 0;
        for (; at != last; ++at) {
            // The cap keeps a long exponent from overflowing; a value this large already settles
            // the sign of the result.
            exponent = std::min<qint64>(exponent * 10 + (*at - '0'), qint64(1) << 40);
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

} // namespace

JsonDecoder::JsonDecoder(const QByteArray &text) : m_text(text) {}

Result<QVariant> JsonDecoder::decode(const QByteArray &text) {
    JsonDecoder decoder(text);
    decoder.skipWhitespace();
    QVariant value = decoder.parseValue(0);
    decoder.skipWhitespace();
    // Trailing whitespace has been skipped, so only non-blank extra text fails, for example "1 2".
    if (decoder.m_error.isEmpty() && decoder.m_position != text.size()) {
        decoder.fail(QStringLiteral("unexpected text after the value"));
    }
    if (!decoder.m_error.isEmpty()) {
        // Whatever was built before the error is dropped; only the first message is returned.
        return Error{QStringLiteral("FORMAT_ERROR"), decoder.m_error, {}};
    }
    return value;
}

void JsonDecoder::fail(const QString &what) {
    // Callers further up the recursion call fail again as they unwind, for example with "expected
    // ',' or '}'"; keeping the first message preserves the precise cause and offset.
    if (m_error.isEmpty()) {
        m_error = QStringLiteral("invalid JSON at offset %1: %2").arg(m_position).arg(what);
    }
}

char JsonDecoder::peek() const {
    // Returning NUL at the end lets callers switch on peek without a bounds check. End of input
    // then falls to parseNumber, which reports a bad number.
    return m_position < m_text.size() ? m_text.at(m_position) : '\0';
}

bool JsonDecoder::consume(char expected) {
    // Not advancing once an error exists makes every loop that waits for a delimiter stop.
    if (m_error.isEmpty() && m_position < m_text.size() && m_text.at(m_position) == expected) {
        ++m_position;
        return true;
    }
    return false;
}

void JsonDecoder::skipWhitespace() {
    while (m_position < m_text.size()) {
        const char c = m_text.at(m_position);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return;
        }
        ++m_position;
    }
}

QVariant JsonDecoder::parseValue(int depth) {
    // The check comes before descending, so deep nesting fails instead of exhausting the stack.
    // The top value is depth 0.
    if (depth > maxDepth) {
        fail(QStringLiteral("nested too deeply"));
        return {};
    }
    switch (peek()) {
    case '{':
        return parseObject(depth);
    case '[':
        return parseArray(depth);
    case '"':
        return parseString();
    case 't':
        return parseLiteral("true", true);
    case 'f':
        return parseLiteral("false", false);
    case 'n':
        return parseLiteral("null", QVariant::fromValue(nullptr));
    default:
        // Anything that does not start a known token goes to parseNumber, which rejects it as a
        // bad number.
        return parseNumber();
    }
}

QVariant JsonDecoder::parseLiteral(const char *word, const QVariant &value) {
    const qsizetype length = qsizetype(qstrlen(word));
    // This matches a prefix only: "truex" reads true and leaves "x" for the caller's delimiter or
    // trailing-text check.
    if (m_text.mid(m_position, length) != word) {
        fail(QStringLiteral("unknown literal"));
        return {};
    }
    m_position += length;
    return value;
}

QVariant JsonDecoder::parseObject(int depth) {
    ++m_position; // '{'
    QVariantMap object;
    skipWhitespace();
    if (consume('}')) {
        return object;
    }
    while (m_error.isEmpty()) {
        skipWhitespace();
        if (peek() != '"') {
            fail(QStringLiteral("expected a member name"));
            break;
        }
        // A failing key parse leaves an error, so the consume below returns false and the loop
        // breaks.
        const QString key = parseString().toString();
        skipWhitespace();
        if (!consume(':')) {
            fail(QStringLiteral("expected ':'"));
            break;
        }
        skipWhitespace();
        // A duplicate member name keeps the last value, because insert replaces the earlier one.
        object.insert(key, parseValue(depth + 1));
        skipWhitespace();
        if (consume('}')) {
            return object;
        }
        // After a failed comma, the loop condition sees the error and ends.
        if (!consume(',')) {
            fail(QStringLiteral("expected ',' or '}'"));
        }
    }
    // Every failure path returns an invalid variant, which decode discards because the error is
    // set.
    return {};
}

QVariant JsonDecoder::parseArray(int depth) {
    ++m_position; // '['
    QVariantList array;
    skipWhitespace();
    if (consume(']')) {
        return array;
    }
    while (m_error.isEmpty()) {
        skipWhitespace();
        // A trailing comma such as "[1,]" fails here, because "]" is not a value and parseNumber
        // rejects it.
        array.append(parseValue(depth + 1));
        skipWhitespace();
        if (consume(']')) {
            return array;
        }
        if (!consume(',')) {
            fail(QStringLiteral("expected ',' or ']'"));
        }
    }
    return {};
}

int JsonDecoder::parseHex4() {
    // Checking the length first keeps the four reads below inside the buffer.
    if (m_position + 4 > m_text.size()) {
        fail(QStringLiteral("short \\u escape"));
        return -1;
    }
    // Exactly four hex digits: a number parser would also take blanks, signs or "0x".
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = m_text.at(m_position + i);
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            fail(QStringLiteral("bad \\u escape"));
            return -1;
        }
        value = value * 16 + digit;
    }
    m_position += 4;
    return value;
}

bool JsonDecoder::parseEscape(QString &out) {
    const char c = peek();
    // The position moves past the escape letter before the switch, so each case only has to
    // append.
    ++m_position;
    switch (c) {
    case '"': out += QLatin1Char('"'); return true;
    case '\\': out += QLatin1Char('\\'); return true;
    case '/': out += QLatin1Char('/'); return true;
    case 'b': out += QLatin1Char('\b'); return true;
    case 'f': out += QLatin1Char('\f'); return true;
    case 'n': out += QLatin1Char('\n'); return true;
    case 'r': out += QLatin1Char('\r'); return true;
    case 't': out += QLatin1Char('\t'); return true;
    case 'u': {
        const int unit = parseHex4();
        if (unit < 0) {
            return false;
        }
        // A surrogate pair arrives as two escapes in a row; half a pair is no character and
        // could not be written out again as the same text.
        if (QChar::isLowSurrogate(char16_t(unit))) {
            fail(QStringLiteral("unpaired surrogate"));
            return false;
        }
        if (QChar::isHighSurrogate(char16_t(unit))) {
            if (m_text.mid(m_position, 2) != "\\u") {
                fail(QStringLiteral("unpaired surrogate"));
                return false;
            }
            m_position += 2;
            const int low = parseHex4();
            if (low < 0) {
                return false;
            }
            if (!QChar::isLowSurrogate(char16_t(low))) {
                fail(QStringLiteral("unpaired surrogate"));
                return false;
            }
            // The two halves are appended as separate UTF-16 units, which QString treats as one
            // character.
            out += QChar(char16_t(unit));
            out += QChar(char16_t(low));
            return true;
        }
        out += QChar(char16_t(unit));
        return true;
    }
    default:
        fail(QStringLiteral("unknown escape"));
        return false;
    }
}

QVariant JsonDecoder::parseString() {
    ++m_position; // opening quote
    QString out;
    // Plain bytes are not copied one at a time; each run up to a quote or backslash is decoded at
    // once.
    qsizetype runStart = m_position;
    bool wide = false;
    while (m_position < m_text.size()) {
        const auto c = static_cast<unsigned char>(m_text.at(m_position));
        if (c == '"' || c == '\\') {
            const QByteArrayView run(m_text.constData() + runStart, m_position - runStart);
            const QString text = QString::fromUtf8(run);
            // Invalid UTF-8 would become replacement characters, another text than was sent.
            if (wide && text.toUtf8() != run) {
                fail(QStringLiteral("text is not valid UTF-8"));
                return {};
            }
            // The flag restarts for the next run.
            wide = false;
            out += text;
            ++m_position;
            if (c == '"') {
                return out;
            }
            if (!parseEscape(out)) {
                return {};
            }
            runStart = m_position;
            continue;
        }
        // Raw bytes below 0x20, such as a newline, must be escaped in JSON.
        if (c < 0x20) {
            fail(QStringLiteral("control character in a string"));
            return {};
        }
        wide = wide || c >= 0x80;
        ++m_position;
    }
    // Reached when the buffer ends before the closing quote.
    fail(QStringLiteral("unterminated string"));
    return {};
}

QVariant JsonDecoder::parseNumber() {
    const qsizetype start = m_position;
    const auto digits = [this] {
        const qsizetype from = m_position;
        while (m_position < m_text.size() && m_text.at(m_position) >= '0' &&
               m_text.at(m_position) <= '9') {
            ++m_position;
        }
        return m_position - from;
    };
    const bool negative = consume('-');
    const qsizetype intStart = m_position;
    // Leading zeros are refused: "0" passes and "01" fails, and a lone "-" fails. at() runs only
    // after at least one digit was found.
    if (digits() == 0 || (m_text.at(intStart) == '0' && m_position - intStart > 1)) {
        fail(QStringLiteral("bad number"));
        return {};
    }
    bool integral = true;
    // A point must be followed by digits, so "1." fails, while "1.0" becomes a double.
    if (consume('.')) {
        integral = false;
        if (digits() == 0) {
            fail(QStringLiteral("bad fraction"));
            return {};
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        integral = false;
        ++m_position;
        if (peek() == '+' || peek() == '-') {
            ++m_position;
        }
        if (digits() == 0) {
            fail(QStringLiteral("bad exponent"));
            return {};
        }
    }
    Q_UNUSED(negative);
    const char *first = m_text.constData() + start;
    const char *last = m_text.constData() + m_position;
    // Integral text tries qint64 first. A value past its range, such as 9223372036854775808, falls
    // through to double.
    if (integral) {
        qint64 number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc() && end == last) {
            return number;
        }
    }
    double number = 0.0;
    const auto [end, error] = std::from_chars(first, last, number);
    // The text was already checked, so a range error is the only failure that is let through, to
    // be handled below.
    if (end != last || (error != std::errc() && error != std::errc::result_out_of_range)) {
        fail(QStringLiteral("bad number"));
        return {};
    }
    // On a range error from_chars leaves the number untouched, which would read 1e999 as 0.
    // Too small a number is 0 (keeping its sign); too large a one is refused.
    if (error == std::errc::result_out_of_range) {
        // "1e400" has magnitude 401 and is refused; "1e-400" has magnitude -399 and becomes 0.
        if (decimalMagnitude(first, last) > 0) {
            fail(QStringLiteral("number out of range"));
            return {};
        }
        // -0.0 keeps the sign of a tiny negative number such as "-1e-400".
        number = *first == '-' ? -0.0 : 0.0;
    }
    return number;
}

} // namespace velmoran
