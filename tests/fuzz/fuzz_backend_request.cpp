// What the stand-in backend reads from a request: the query, the device headers and the JSON
// body. The input is a query line, header lines up to an empty line, then the body. Every refusal
// is an ApiError 400; nothing else may escape, and what is accepted keeps the promised bounds.
#include "fuzz_check.h"

#include "api_error.h"
#include "json_body.h"
#include "request_fields.h"
#include "services.h"
#include "user_store.h"

#include <httplib.h>

using namespace velmoran::backend;

namespace {

// Runs one read and lets it either finish or throw ApiError with status 400 and a non-empty
// message. Any other exception is not caught here, so it escapes and the input is reported as a
// crash.
template <typename Read>
void refusedOr400(Read read) {
    try {
        read();
    } catch (const ApiError &error) {
        FUZZ_CHECK(error.status() == 400, "a request refused with another status than 400");
        FUZZ_CHECK(!error.message().isEmpty(), "a refusal without a text");
    }
}

// If the list is accepted, it holds at most 1000 entries, each non-empty, trimmed and at most 253
// long. indexOf returning i proves entry i has no earlier duplicate.
void checkList(const httplib::Request &request, const char *name) {
    refusedOr400([&] {
        const QStringList entries = queryList(request, name);
        FUZZ_CHECK(entries.size() <= 1000, "too many list entries kept");
        for (qsizetype i = 0; i < entries.size(); ++i) {
            FUZZ_CHECK(!entries.at(i).isEmpty() && entries.at(i) == entries.at(i).trimmed(),
                       "an empty or untrimmed list entry");
            FUZZ_CHECK(entries.at(i).size() <= 253, "an over-long list entry");
            FUZZ_CHECK(entries.indexOf(entries.at(i)) == i, "a repeated list entry");
        }
    });
}

} // namespace

// The first line is the query text. Each following line with a colon becomes a header, split at
// the first colon with the value kept as is. Lines without a colon are skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    httplib::Request request;
    std::size_t at = input.find('\n');
    httplib::detail::parse_query_text(input.substr(0, at), request.params);
    while (at != std::string::npos) {
        const std::size_t from = at + 1;
        at = input.find('\n', from);
        const std::string line = input.substr(from, at == std::string::npos ? at : at - from);
        // An empty line ends the headers. For example, "a=1\nX-Id: 7\n\n{}" gives one parameter,
        // one header and the body "{}".
        if (line.empty()) {
            break;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            request.headers.emplace(line.substr(0, colon), line.substr(colon + 1));
        }
    }
    // If the input ran out before an empty line, at is npos and the body stays empty.
    request.body = at == std::string::npos ? std::string() : input.substr(at + 1);

    checkList(request, "excluded");
    checkList(request, "packages");
    refusedOr400([&] {
        const QString email = Services::queryParameter(request, "email", 254);
        FUZZ_CHECK(!email.isEmpty() && email.size() <= 254, "a query parameter out of bounds");
    });
    refusedOr400([&] {
        const auto device = Services::deviceFromHeaders(request);
        FUZZ_CHECK(!device || (!device->deviceId.isEmpty() && device->deviceId.size() <= 128 &&
                               device->name.size() <= 128 && device->platform.size() <= 32),
                   "device headers out of bounds");
    });
    // The body is parsed once, and each field read gets its own refusedOr400, so one refused field
    // does not skip the others. A refused parse skips them all.
    refusedOr400([&] {
        const JsonBody body = JsonBody::parse(request.body);
        refusedOr400([&] {
            const QString email = Services::email(body);
            FUZZ_CHECK(isValidEmail(email) && normalizedEmail(email) == email,
                       "an accepted e-mail address that is not valid and normalised");
        });
        refusedOr400([&] {
            const DeviceInfo device = Services::deviceFromBody(body);
            FUZZ_CHECK(!device.deviceId.isEmpty() && !device.name.isEmpty() &&
                           !device.platform.isEmpty(),
                       "an accepted device with an empty member");
        });
        // These three reads are checked only for how they refuse; their values are discarded.
        refusedOr400([&] { (void)body.exactText(QStringLiteral("password"), 128); });
        refusedOr400([&] { (void)body.optionalText(QStringLiteral("name"), 128); });
        refusedOr400([&] { (void)body.text(QStringLiteral("code"), 64); });
    });
    return 0;
}
