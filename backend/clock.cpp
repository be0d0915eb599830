#include "clock.h"

#include <QDateTime>
#include <QTimeZone>

namespace velmoran::backend {

qint64 Clock::now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString Clock::isoUtc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

qint64 Clock::parseIso(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return -1;
    // A text without a zone is read as UTC: the seed and the clients speak UTC.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed.setTimeZone(QTimeZone::utc());
    return parsed.toSecsSinceEpoch();
}

qint64 Clock::daysLeft(qint64 end, qint64 now)
{
    if (end <= now)
        return 0;
    constexpr qint64 day = 24 * 60 * 60;
    return (end - now + day - 1) / day;
}

} // namespace velmoran::backend
