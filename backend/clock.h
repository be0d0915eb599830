#pragma once

#include <QString>

namespace velmoran::backend {

// Wall-clock time as whole seconds since the epoch, and its ISO 8601 UTC text.
class Clock final {
public:
    [[nodiscard]] static qint64 now();
    [[nodiscard]] static QString isoUtc(qint64 seconds);
    // Parses an ISO 8601 date-time; returns -1 when the text is not one.
    [[nodiscard]] static qint64 parseIso(const QString &text);
    // Whole days left until `end`, counting a started day as a day; 0 once it has passed.
    [[nodiscard]] static qint64 daysLeft(qint64 end, qint64 now);
};

} // namespace velmoran::backend
