/*
 * Makes and checks installation identifiers, and turns text into a form usable in an HTTP header
 * value. New identifiers are random UUIDs in the lower-case, brace-free form that isIdentifier
 * accepts.
 */
#include "core/utils/device_identity.h"

#include <QRegularExpression>
#include <QUuid>

namespace velmoran {

QString DeviceIdentity::newIdentifier() {
    // Lower-casing matters because the check pattern accepts lower-case hex only.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool DeviceIdentity::isIdentifier(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

QString DeviceIdentity::sanitizeHeaderValue(const QString &text) {
    QString out = text;
    // Typographic punctuation is mapped first so it stays readable; otherwise the loop below would
    // turn it into "?".
    out.replace(QChar(0x2014), QLatin1Char('-')).replace(QChar(0x2013), QLatin1Char('-'));
    out.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x2018), QLatin1Char('\''));
    out.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    for (QChar &unit : out) {
        if (unit.unicode() > 0x7F) {
            unit = QLatin1Char('?');
        }
    }
    return out;
}

} // namespace velmoran
