/*
 * Every reader trims its input, caps its length in UTF-16 units, and throws ApiError 400 with a
 * Russian message when the input is absent or too long. Device identity comes either from the
 * body's "device" object or from the X-Device-* headers. The header form returns nothing when
 * there is no id, and the required variant turns that case into an error.
 */
#include "request_fields.h"

#include "api_error.h"
#include "json_body.h"
#include "services.h"

#include <httplib.h>

// What a request brings from outside (body members, headers, query parameters), read and bounded
// in one place, apart from the stores, so it can be fuzzed without a database.
namespace velmoran::backend {

namespace {

constexpr int maxDeviceId = 128;
constexpr int maxDeviceName = 128;
constexpr int maxPlatform = 32;

QString header(const httplib::Request &request, const char *name, int maxLength)
{
    // An absent header reads as empty, and the length is checked after trimming.
    const QString value = QString::fromUtf8(request.get_header_value(name)).trimmed();
    if (value.size() > maxLength)
        throw ApiError(400, QStringLiteral("Заголовок %1 слишком длинный").arg(QLatin1String(name)));
    return value;
}

constexpr int maxListEntries = 1000;
constexpr int maxEntryLength = 253;

} // namespace

QStringList queryList(const httplib::Request &request, const char *name)
{
    const QString joined = QString::fromUtf8(request.get_param_value(name));
    QStringList entries;
    // SkipEmptyParts drops ",,", but a part made only of blanks is empty after trimming, hence the
    // second check. For example, "a, b,,a , " gives ["a", "b"].
    for (const QString &part : joined.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (entry.isEmpty() || entries.contains(entry))
            continue;
        // Only new entries are length-checked, because a repeat is skipped first.
        if (entry.size() > maxEntryLength)
            throw ApiError(400, QStringLiteral("Слишком длинный элемент в %1").arg(QLatin1String(name)));
        entries.append(entry);
    }
    // The count is taken after repeats are dropped, so 1001 copies of one entry pass as a single
    // entry.
    if (entries.size() > maxListEntries)
        throw ApiError(400, QStringLiteral("Слишком много элементов в %1").arg(QLatin1String(name)));
    return entries;
}

DeviceInfo Services::deviceFromBody(const JsonBody &body)
{
    const JsonBody device = body.object(QStringLiteral("device"));
    return DeviceInfo{device.text(QStringLiteral("deviceId"), maxDeviceId),
                      device.text(QStringLiteral("name"), maxDeviceName),
                      device.text(QStringLiteral("platform"), maxPlatform)};
}

std::optional<DeviceInfo> Services::deviceFromHeaders(const httplib::Request &request)
{
    const QString id = header(request, "X-Device-Id", maxDeviceId);
    if (id.isEmpty())
        return std::nullopt;
    QString name = header(request, "X-Device-Name", maxDeviceName);
    QString platform = header(request, "X-Device-Platform", maxPlatform);
    // Once an id is present, a blank name or platform gets a fixed placeholder rather than an
    // error.
    return DeviceInfo{id, name.isEmpty() ? QStringLiteral("Unknown Device") : name,
                      platform.isEmpty() ? QStringLiteral("unknown") : platform};
}

DeviceInfo Services::requiredDeviceFromHeaders(const httplib::Request &request)
{
    const auto device = deviceFromHeaders(request);
    if (!device)
        throw ApiError(400, QStringLiteral("Отсутствует заголовок X-Device-Id"));
    return *device;
}

QString Services::email(const JsonBody &body)
{
    const QString address = normalizedEmail(body.text(QStringLiteral("email"), 254));
    if (!isValidEmail(address))
        throw ApiError(400, QStringLiteral("Введите корректный email"));
    return address;
}

QString Services::queryParameter(const httplib::Request &request, const std::string &name,
                                 int maxLength)
{
    const QString value = QString::fromUtf8(request.get_param_value(name.c_str())).trimmed();
    // An absent parameter and a blank one both count as missing.
    if (value.isEmpty())
        throw ApiError(400, QStringLiteral("Отсутствует параметр %1").arg(QString::fromStdString(name)));
    if (value.size() > maxLength)
        throw ApiError(400, QStringLiteral("Параметр %1 слишком длинный").arg(QString::fromStdString(name)));
    return value;
}

} // namespace velmoran::backend
