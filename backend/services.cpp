#include "services.h"

#include "api_error.h"
#include "json_body.h"

#include <httplib.h>

namespace velmoran::backend {

namespace {

constexpr int maxDeviceId = 128;
constexpr int maxDeviceName = 128;
constexpr int maxPlatform = 32;

QString header(const httplib::Request &request, const char *name, int maxLength)
{
    const QString value = QString::fromUtf8(request.get_header_value(name)).trimmed();
    if (value.size() > maxLength)
        throw ApiError(400, QStringLiteral("Заголовок %1 слишком длинный").arg(QLatin1String(name)));
    return value;
}

} // namespace

Services::Services(Database &database, const Options &settings, Outbox &mailbox)
    : db(database), options(settings), outbox(mailbox), users(database), devices(database),
      sessions(database), codes(database, settings), shares(database, settings),
      qr(database, settings), promos(database, users), telegram(database, users, settings),
      catalog(database)
{
}

Session Services::authenticate(const httplib::Request &request) const
{
    return sessions.authenticate(request.get_header_value("Authorization"));
}

QString Services::signIn(const QString &userId, const DeviceInfo &device)
{
    const QString row = devices.registerDevice(userId, device, users.devicesLimit(userId));
    return sessions.issue(userId, row);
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
    if (value.isEmpty())
        throw ApiError(400, QStringLiteral("Отсутствует параметр %1").arg(QString::fromStdString(name)));
    if (value.size() > maxLength)
        throw ApiError(400, QStringLiteral("Параметр %1 слишком длинный").arg(QString::fromStdString(name)));
    return value;
}

} // namespace velmoran::backend
