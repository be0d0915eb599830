/*
 * Parses ISO 8601 date-times with one regular expression whose groups hold year, month, day, hour,
 * minute, second, fraction and zone. Missing time parts read as zero, and the fraction is cut or
 * padded to milliseconds. Qt's date and time checks then reject impossible values. With a zone,
 * the offset is subtracted to give UTC; without one, the value is local time. UTC years outside 1
 * to 9999 are refused.
 */
#include "core/utils/iso_date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace velmoran {
namespace {

const QRegularExpression &pattern() {
    // Hour needs minutes, and seconds and fraction are nested optionals, so a date followed only
    // by "T10" does not match. The separator may be T, t or a space.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2}))"
        R"((?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
        R"(([Zz]|[+-]\d{2}(?::?\d{2})?)?$)"));
    return re;
}

int groupInt(const QRegularExpressionMatch &match, int group) {
    // Absent time groups are empty and read as 0.
    return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt();
}

// Offset in seconds east of UTC, from "+03:00", "-0530" or "+03"; nothing for minutes past 59.
std::optional<int> offsetSeconds(const QString &zone) {
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    // Drops the sign and any colon: "-05:30" gives "0530", that is 5 h 30 min, so -19800 seconds.
    const QString digits = zone.mid(1).remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (minutes >= 60) {
        return std::nullopt;
    }
    return sign * (hours * 3600 + minutes * 60);
}

// Years 1 to 9999 in UTC: the range the form can write, so every value read can be written.
bool writable(const QDateTime &when) {
    // The year is judged in UTC, so an offset or local time near either edge can fall outside even
    // when its written year is inside.
    const int year = when.toUTC().date().year();
    return year >= 1 && year <= 9999;
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(const QString &text) {
    const QRegularExpressionMatch match = pattern().match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(groupInt(match, 1), groupInt(match, 2), groupInt(match, 3));
    // Extra fraction digits are cut and missing ones padded: ".5" gives 500 ms, and ".123456"
    // gives 123 ms.
    const int millis = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(groupInt(match, 4), groupInt(match, 5), groupInt(match, 6), millis);
    // Refuses impossible values such as month 13, day 31 of a 30-day month, hour 24 or minute 60.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QString zone = match.captured(8);
    if (zone.isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        return local.isValid() && writable(local) ? std::optional(local) : std::nullopt;
    }
    QDateTime utc(date, time, Qt::UTC);
    if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) != 0) {
        const std::optional<int> offset = offsetSeconds(zone);
        // An offset of 24 hours or more, such as "+24:00", is refused; that is the only bound on
        // the offset hours.
        if (!offset || qAbs(*offset) >= 24 * 3600) {
            return std::nullopt;
        }
        // Subtracting the offset turns wall time into UTC: 10:00+03:00 becomes 07:00Z.
        utc = utc.addSecs(-*offset);
    }
    return writable(utc) ? std::optional(utc) : std::nullopt;
}

} // namespace velmoran
