/*
 * Writes timestamped lines to standard error under a mutex, formatting outside the lock and
 * flushing after each line.
 */
#include "log.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace velmoran::backend {

void Log::line(const QString &text)
{
    static std::mutex mutex;
    const QByteArray stamp =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    const QByteArray utf8 = text.toUtf8();
    const std::lock_guard guard(mutex);
    std::fprintf(stderr, "%s %s\n", stamp.constData(), utf8.constData());
    std::fflush(stderr);
}

} // namespace velmoran::backend
