#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmoran {

// ISO 8601 date-times as the backend writes them: a date, optionally a time with an optional
// fraction, optionally "Z" or a numeric offset. With a zone the result is in UTC, without one it
// is local time. Anything else gives no value.
[[nodiscard]] std::optional<QDateTime> parseIsoDateTime(const QString &text);

} // namespace velmoran
