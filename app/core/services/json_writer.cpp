/*
 * Writes a QVariant tree as compact JSON text by recursion. append picks the form from the type
 * id: maps become objects, lists become arrays and texts go through appendText's escaping.
 * Integers are written directly, and appendDouble makes every double keep a fractional mark. All
 * output goes into one QString passed down the recursion, so no part is built separately and then
 * copied.
 */
#include "core/services/json_writer.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace velmoran {

QString JsonWriter::write(const QVariant &value) {
    QString out;
    // The reservation only avoids early reallocations; the string still grows past it as needed.
    out.reserve(4096);
    append(out, value);
    return out;
}

void JsonWriter::append(QString &out, const QVariant &value) {
    switch (value.typeId()) {
    // QVariantMap is sorted by key, so members come out in key order, not the order they were
    // decoded in.
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += QLatin1Char('{');
        bool first = true;
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
            if (!first) {
                out += QLatin1Char(',');
            }
            first = false;
            appendText(out, entry.key());
            out += QLatin1Char(':');
            append(out, entry.value());
        }
        out += QLatin1Char('}');
        return;
    }
    case QMetaType::QVariantList:
    // A QStringList becomes a list of string variants through toList and is written as an array of
    // texts.
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out += QLatin1Char('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0) {
                out += QLatin1Char(',');
            }
            append(out, list.at(i));
        }
        out += QLatin1Char(']');
        return;
    }
    case QMetaType::QString:
        appendText(out, value.toString());
        return;
    case QMetaType::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    // Signed kinds are widened to 64 bits, and unsigned kinds are kept apart so values above the
    // signed maximum print correctly.
    case QMetaType::Int:
    case QMetaType::LongLong:
        out += QString::number(value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out += QString::number(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        appendDouble(out, value.toDouble());
        return;
    default:
        // A QByteArray, a short or a char type also ends here.
        out += QLatin1String("null"); // null, and anything JSON cannot hold
        return;
    }
}

void JsonWriter::appendText(QString &out, const QString &text) {
    static const char hex[] = "0123456789abcdef";
    out += QLatin1Char('"');
    const QChar *run = text.constData();
    const QChar *const end = run + text.size();
    // run marks the start of text not yet copied. Plain characters are copied in one piece at the
    // next escape or at the end.
    for (const QChar *at = run; at != end; ++at) {
        const char16_t unit = at->unicode();
        // Non-ASCII characters at or above 0x20 pass unescaped.
        if (unit >= 0x20 && unit != u'"' && unit != u'\\' && !QChar::isSurrogate(unit)) {
            continue;
        }
        // A whole surrogate pair is one character and goes out as it is; half a pair has no
        // UTF-8 form and is escaped, so the text reads back unchanged.
        if (QChar::isHighSurrogate(unit) && at + 1 != end && at[1].isLowSurrogate()) {
            // The low half is skipped too, and the pair stays in the pending run.
            ++at;
            continue;
        }
        // The pending plain text is copied before the escape so the order is kept.
        out.append(run, at - run);
        run = at + 1;
        switch (unit) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        default:
            out += QLatin1String("\\u");
            out += QLatin1Char(hex[(unit >> 12) & 0xF]);
            out += QLatin1Char(hex[(unit >> 8) & 0xF]);
            out += QLatin1Char(hex[(unit >> 4) & 0xF]);
            out += QLatin1Char(hex[unit & 0xF]);
        }
    }
    out.append(run, end - run);
    out += QLatin1Char('"');
}

void JsonWriter::appendDouble(QString &out, double number) {
    // NaN and the infinities have no JSON form.
    if (!std::isfinite(number)) {
        out += QLatin1String("null");
        return;
    }
    // QString::number drops the sign of a negative zero.
    if (number == 0.0 && std::signbit(number)) {
        // The sign is kept, so the value decodes back as a negative zero double.
        out += QLatin1String("-0.0");
        return;
    }
    // The shortest text that reads back to the same double. 5.0 gives "5" and becomes "5.0", 0.1
    // stays "0.1", and 1e+20 keeps its exponent without ".0".
    QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
    const bool plain = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
                       !text.contains(QLatin1Char('E'));
    out += text;
    if (plain) {
        out += QLatin1String(".0");
    }
}

} // namespace velmoran
