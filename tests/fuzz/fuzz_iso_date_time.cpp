// Date-times from the backend. Any text gives a valid date-time or nothing; with a zone it is
// UTC, without one local time; and its own canonical form reads back as the same instant.
#include "fuzz_check.h"

#include "core/utils/iso_date_time.h"

using namespace velmoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const auto parsed = parseIsoDateTime(text);
    if (!parsed) {
        return 0;
    }
    FUZZ_CHECK(parsed->isValid(), "an invalid date-time");
    const bool zoned = parsed->timeSpec() == Qt::UTC;
    FUZZ_CHECK(zoned || parsed->timeSpec() == Qt::LocalTime, "neither UTC nor local time");
    const QString canonical = parsed->toUTC().toString(Qt::ISODateWithMs);
    const auto again = parseIsoDateTime(canonical);
    FUZZ_CHECK(again.has_value(), "a parsed date-time's own form does not parse");
    FUZZ_CHECK(*again == *parsed, "a parsed date-time's own form is another instant");
    return 0;
}
