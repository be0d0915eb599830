/*
 * Maps each backend operation to one ApiRequest (method, path, optional JSON body, query, extra
 * headers and time limit) and sends it through the ApiTransport the client owns. Answers pass
 * through one of four shape checks: callForNothing drops the answer, callForObject needs a decoded
 * JSON object, and callForDataObject and callForDataList need that object's "data" member to be an
 * object or a list. A transport failure is passed on unchanged, while a wrong shape becomes a
 * TypeError failure. Switches for 401 handling, cancellation and timings are forwarded to the
 * transport, and static helpers build the config query and read shared answer fields.
 */
#include "core/api/api_client.h"

#include "core/api/api_transport.h"
#include "core/api/json_body.h"
#include "core/utils/device_identity.h"

#include <QUrl>

namespace velmoran {
namespace {

// Leaves body at its default; only withBody and emptyPost set one.
ApiRequest request(const char *method, QString path, ApiClient::TimeLimit limit) {
    ApiRequest built;
    built.method = method;
    built.path = std::move(path);
    built.timeLimit = limit;
    return built;
}

ApiRequest withBody(const char *method, QString path, const JsonBody &body,
                    ApiClient::TimeLimit limit) {
    // The body is serialised once here, before sending.
    ApiRequest built = request(method, std::move(path), limit);
    built.body = body.toJson();
    return built;
}

// Posts that carry no body still send an empty one, as the backend expects of a POST.
ApiRequest emptyPost(QString path, ApiClient::TimeLimit limit) {
    ApiRequest built = request("POST", std::move(path), limit);
    built.body = QByteArray();
    return built;
}

// The nested device record sent by verifyEmailCode and login; registerDevice writes the same three
// keys directly.
JsonBody deviceObject(const QString &deviceId, const QString &deviceName) {
    return JsonBody()
        .add(QStringLiteral("name"), deviceName)
        .add(QStringLiteral("platform"), DeviceIdentity::platform())
        .add(QStringLiteral("deviceId"), deviceId);
}

QString encoded(const QString &text) {
    // toPercentEncoding escapes every byte outside letters, digits and '-', '.', '_', '~', so ',',
    // '&', '=' and '/' in a value cannot split a query or path; the result is ASCII, so fromLatin1
    // loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

ApiFailure typeError(const ApiAnswer &answer, const QString &what) {
    // Keeps the answer's status and body so the caller can report what actually arrived.
    return ApiFailure{ApiFailureKind::TypeError, answer.status, answer.body,
                      QStringLiteral("unexpected answer: %1").arg(what)};
}

// The "data" member of a decoded answer object, when the answer is one.
std::optional<QVariant> dataOf(const ApiAnswer &answer) {
    // An undecoded answer or a non-object body gives nullopt; an object without "data" gives an
    // invalid QVariant, which every caller then rejects by type.
    if (!answer.decoded || answer.body.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return answer.body.toMap().value(QStringLiteral("data"));
}

} // namespace

// The transport takes the base URL, credentials and timings; this class only forwards to it.
ApiClient::ApiClient(QString apiBase, ApiCredentials credentials, ApiTimings timings, QObject *parent)
    : QObject(parent),
      m_transport(std::make_unique<ApiTransport>(std::move(apiBase), std::move(credentials), timings)) {}

ApiClient::~ApiClient() = default;

// The flag and the count live in the transport's counter, so the getters below read the same
// state.
void ApiClient::setSuppress401(bool suppress) {
    m_transport->unauthorizedCounter().setSuppressed(suppress);
}

bool ApiClient::suppress401() const {
    return m_transport->unauthorizedCounter().suppressed();
}

int ApiClient::consecutive401Count() const {
    return m_transport->unauthorizedCounter().count();
}

void ApiClient::setUnauthorizedSessionCallback(std::function<QCoro::Task<>()> callback) {
    m_transport->setUnauthorizedSessionCallback(std::move(callback));
}

// Forwarded to the transport; the container calls this from its destructor before its other
// members are torn down.
void ApiClient::cancelAll() {
    m_transport->cancelAll();
}

const ApiTimings &ApiClient::timings() const {
    return m_transport->timings();
}

// The single path to the transport; every other helper goes through call.
QCoro::Task<ApiResult<ApiAnswer>> ApiClient::call(ApiRequest request) {
    auto sending = m_transport->send(std::move(request));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiDone> ApiClient::callForNothing(ApiRequest request) {
    auto sending = call(std::move(request));
    const ApiResult<ApiAnswer> result = co_await sending;
    // Failures pass through untouched; a success is reduced to Nothing.
    if (!result) {
        co_return result.failure();
    }
    co_return Nothing{};
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::callForObject(ApiRequest request) {
    auto sending = call(std::move(request));
    const ApiResult<ApiAnswer> result = co_await sending;
    if (!result) {
        co_return result.failure();
    }
    // An answer that was not decoded as JSON, or that decoded to a list or scalar, becomes a
    // TypeError; for example a successful answer whose body is [1,2] fails as not a JSON object.
    if (!result->decoded || result->body.typeId() != QMetaType::QVariantMap) {
        co_return typeError(*result, QStringLiteral("not a JSON object"));
    }
    co_return result->body.toMap();
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::callForDataObject(ApiRequest request) {
    auto sending = call(std::move(request));
    const ApiResult<ApiAnswer> result = co_await sending;
    if (!result) {
        co_return result.failure();
    }
    const std::optional<QVariant> data = dataOf(*result);
    // A missing "data" and one of another type both end here; {"data":[...]} fails as not an
    // object.
    if (!data || data->typeId() != QMetaType::QVariantMap) {
        co_return typeError(*result, QStringLiteral("\"data\" is not an object"));
    }
    co_return data->toMap();
}

QCoro::Task<ApiResult<QVariantList>> ApiClient::callForDataList(ApiRequest request) {
    auto sending = call(std::move(request));
    const ApiResult<ApiAnswer> result = co_await sending;
    if (!result) {
        co_return result.failure();
    }
    const std::optional<QVariant> data = dataOf(*result);
    // The list counterpart: {"data":{}} fails here, while {"data":[]} succeeds with an empty list.
    if (!data || data->typeId() != QMetaType::QVariantList) {
        co_return typeError(*result, QStringLiteral("\"data\" is not a list"));
    }
    co_return data->toList();
}

// Each public operation builds its request, hands it to one of the checkers and returns that
// checker's result unchanged.
QCoro::Task<ApiDone> ApiClient::sendEmailCode(QString email, TimeLimit limit) {
    auto sending = callForNothing(withBody(
        "POST", QStringLiteral("/auth/send-code"), JsonBody().add(QStringLiteral("email"), email), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::verifyEmailCode(QString email, QString code,
                                                               QString deviceId, QString deviceName,
                                                               TimeLimit limit) {
    const JsonBody body = JsonBody()
                              .add(QStringLiteral("email"), email)
                              .add(QStringLiteral("code"), code)
                              .add(QStringLiteral("device"), deviceObject(deviceId, deviceName));
    // Returns the whole answer object, not its "data" member; callers read its fields themselves.
    auto sending = callForObject(withBody("POST", QStringLiteral("/auth/verify-code"), body, limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::login(QString email, QString password,
                                                     QString deviceId, QString deviceName,
                                                     TimeLimit limit) {
    const JsonBody body = JsonBody()
                              .add(QStringLiteral("email"), email)
                              .add(QStringLiteral("password"), password)
                              .add(QStringLiteral("device"), deviceObject(deviceId, deviceName));
    auto sending = callForObject(withBody("POST", QStringLiteral("/auth/login"), body, limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::registerAccount(QString email, QString password,
                                                               QString name, TimeLimit limit) {
    const JsonBody body = JsonBody()
                              .add(QStringLiteral("email"), email)
                              .add(QStringLiteral("password"), password)
                              .add(QStringLiteral("name"), name);
    auto sending = callForObject(withBody("POST", QStringLiteral("/auth/register"), body, limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::getProfile(TimeLimit limit) {
    // A GET with no body; the whole profile object is returned.
    auto sending = callForObject(request("GET", QStringLiteral("/auth/profile"), limit));
    auto result = co_await sending;
    co_return result;
}

// Unlike login, the device fields sit at the top level of the body, not under "device".
QCoro::Task<ApiDone> ApiClient::registerDevice(QString deviceId, QString deviceName, TimeLimit limit) {
    const JsonBody body = JsonBody()
                              .add(QStringLiteral("name"), deviceName)
                              .add(QStringLiteral("deviceId"), deviceId)
                              .add(QStringLiteral("platform"), DeviceIdentity::platform());
    auto sending = callForNothing(withBody("POST", QStringLiteral("/devices/register"), body, limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiDone> ApiClient::heartbeat(QString deviceId, TimeLimit limit) {
    // Sends only the device id; any success counts as done.
    auto sending = callForNothing(withBody("POST", QStringLiteral("/devices/heartbeat"),
                                           JsonBody().add(QStringLiteral("deviceId"), deviceId), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::getDevicesPreview(QString email, QString code,
                                                                 TimeLimit limit) {
    const JsonBody body =
        JsonBody().add(QStringLiteral("email"), email).add(QStringLiteral("code"), code);
    // Only the "data" object is returned; previewDevices reads its "devices" list.
    auto sending =
        callForDataObject(withBody("POST", QStringLiteral("/auth/devices-preview"), body, limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiDone> ApiClient::deleteDevicePreview(QString email, QString code, QString deviceId,
                                                    TimeLimit limit) {
    const JsonBody body = JsonBody()
                              .add(QStringLiteral("email"), email)
                              .add(QStringLiteral("code"), code)
                              .add(QStringLiteral("deviceId"), deviceId);
    // A DELETE that carries a JSON body with the email, code and device id.
    auto sending =
        callForNothing(withBody("DELETE", QStringLiteral("/auth/devices-preview"), body, limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiDone> ApiClient::bindEmailSendCode(QString email, TimeLimit limit) {
    auto sending = callForNothing(withBody("POST", QStringLiteral("/auth/bind-email/send-code"),
                                           JsonBody().add(QStringLiteral("email"), email), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiDone> ApiClient::bindEmailVerify(QString email, QString code, TimeLimit limit) {
    const JsonBody body =
        JsonBody().add(QStringLiteral("email"), email).add(QStringLiteral("code"), code);
    auto sending =
        callForNothing(withBody("POST", QStringLiteral("/auth/bind-email/verify"), body, limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QString>> ApiClient::getTelegramBindToken(TimeLimit limit) {
    // Reads "state" from the "data" object of an empty POST.
    auto sending = callForDataObject(emptyPost(QStringLiteral("/auth/telegram-bind-token"), limit));
    const ApiResult<QVariantMap> data = co_await sending;
    if (!data) {
        co_return data.failure();
    }
    const QVariant state = data->value(QStringLiteral("state"));
    // A missing or non-text state fails; the failure has no status because only the data map is at
    // hand, and that map stands as the body.
    if (state.typeId() != QMetaType::QString) {
        co_return ApiFailure{ApiFailureKind::TypeError, std::nullopt, *data,
                             QStringLiteral("unexpected answer: \"state\" is not a text")};
    }
    co_return state.toString();
}

QCoro::Task<ApiDone> ApiClient::syncBotSubscription(TimeLimit limit) {
    auto sending = callForNothing(emptyPost(QStringLiteral("/auth/sync-bot-subscription"), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::generateShareToken(TimeLimit limit) {
    // An empty POST whose "data" object is returned whole.
    auto sending = callForDataObject(emptyPost(QStringLiteral("/auth/share"), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::joinWithShareToken(QString token, QString deviceId,
                                                                  QString deviceName,
                                                                  TimeLimit limit) {
    ApiRequest join = withBody("POST", QStringLiteral("/auth/join"),
                               JsonBody().add(QStringLiteral("token"), token), limit);
    // The assignment replaces any headers already set; the name is sanitised before Latin-1
    // encoding, while the id goes as UTF-8.
    join.headers = {
        {"X-Device-Id", deviceId.toUtf8()},
        {"X-Device-Name", DeviceIdentity::sanitizeHeaderValue(deviceName).toLatin1()},
        {"X-Device-Platform", DeviceIdentity::platform().toLatin1()},
    };
    auto sending = callForObject(std::move(join));
    auto result = co_await sending;
    co_return result;
}

// "X-Device-Id" is set by the transport for every request, this one included.
QCoro::Task<ApiResult<QVariantMap>> ApiClient::createQrSession(TimeLimit limit) {
    const auto &nameSource = m_transport->credentials().deviceName;
    // Without a name source in the credentials, the header carries "Unknown Device".
    const QString deviceName = nameSource ? nameSource() : QStringLiteral("Unknown Device");
    ApiRequest create = emptyPost(QStringLiteral("/qr/create"), limit);
    create.headers = {
        {"X-Device-Name", DeviceIdentity::sanitizeHeaderValue(deviceName).toLatin1()},
        {"X-Device-Platform", DeviceIdentity::platform().toLatin1()},
    };
    auto sending = callForDataObject(std::move(create));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::getQrStatus(QString token, TimeLimit limit) {
    ApiRequest status = request("GET", QStringLiteral("/qr/status"), limit);
    // The token is escaped, so a token holding '&' or '=' stays one parameter.
    status.query = QStringLiteral("token=") + encoded(token);
    auto sending = callForDataObject(std::move(status));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::confirmQr(QString token, TimeLimit limit) {
    auto sending = callForDataObject(withBody("POST", QStringLiteral("/qr/confirm"),
                                              JsonBody().add(QStringLiteral("token"), token), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantList>> ApiClient::getServers(TimeLimit limit) {
    // The server list must arrive as a "data" list; {"data":{...}} fails with a TypeError.
    auto sending = callForDataList(request("GET", QStringLiteral("/servers"), limit));
    auto result = co_await sending;
    co_return result;
}

QString ApiClient::configQuery(const QStringList &excludedDomains,
                               const QStringList &excludedPackages, bool killSwitch,
                               const std::optional<QString> &serverId) {
    // Members appear in a fixed order: serverId, excluded, packages, killSwitch. Example: serverId
    // "de 1", domains a.com and b.com, no packages and the kill switch on give
    // serverId=de%201&excluded=a.com%2Cb.com&killSwitch=true.
    QStringList members;
    if (serverId) {
        // A present but empty id still adds "serverId=" with nothing after it.
        members.append(QStringLiteral("serverId=") + encoded(*serverId));
    }
    if (!excludedDomains.isEmpty()) {
        members.append(QStringLiteral("excluded=") + encoded(excludedDomains.join(QLatin1Char(','))));
    }
    if (!excludedPackages.isEmpty()) {
        members.append(QStringLiteral("packages=") + encoded(excludedPackages.join(QLatin1Char(','))));
    }
    if (killSwitch) {
        members.append(QStringLiteral("killSwitch=true"));
    }
    // No leading '?': the caller stores this as the query, and with no members the result is an
    // empty string.
    return members.join(QLatin1Char('&'));
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::getConfig(QStringList excludedDomains,
                                                         QStringList excludedPackages,
                                                         bool killSwitch,
                                                         std::optional<QString> serverId,
                                                         TimeLimit limit) {
    ApiRequest config = request("GET", QStringLiteral("/config"), limit);
    // An empty query is passed through as is when no option applies.
    config.query = configQuery(excludedDomains, excludedPackages, killSwitch, serverId);
    auto sending = callForDataObject(std::move(config));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantList>> ApiClient::getDevices(TimeLimit limit) {
    auto sending = callForDataList(request("GET", QStringLiteral("/devices"), limit));
    auto result = co_await sending;
    co_return result;
}

// The id comes from the backend's own list; it is escaped as one path segment so that no value
// can reach another path or add a query.
QCoro::Task<ApiDone> ApiClient::removeDevice(QString id, TimeLimit limit) {
    auto sending = callForNothing(request("DELETE", QStringLiteral("/devices/") + encoded(id), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantList>> ApiClient::getPlans(TimeLimit limit) {
    auto sending = callForDataList(request("GET", QStringLiteral("/subscription/plans"), limit));
    auto result = co_await sending;
    co_return result;
}

QCoro::Task<ApiResult<QVariantMap>> ApiClient::applyPromoCode(QString code, TimeLimit limit) {
    // The promo result is the "data" object; a plain {} with no "data" fails.
    auto sending = callForDataObject(withBody("POST", QStringLiteral("/promo/apply"),
                                              JsonBody().add(QStringLiteral("code"), code), limit));
    auto result = co_await sending;
    co_return result;
}

QVariantList ApiClient::previewDevices(const QVariantMap &data) {
    const QVariant devices = data.value(QStringLiteral("devices"));
    // A missing key or any non-list value yields an empty list, so callers need no type check.
    return devices.typeId() == QMetaType::QVariantList ? devices.toList() : QVariantList();
}

int ApiClient::qrSessionTtl(const QVariantMap &data) {
    // Used when "ttl" is missing or not an integer.
    constexpr int defaultTtl = 120;
    const QVariant ttl = data.value(QStringLiteral("ttl"));
    // Only integer variants count: {"ttl":300} held as Int gives 300, while "300" as text or a
    // floating-point value falls back to 120.
    if (ttl.typeId() == QMetaType::LongLong || ttl.typeId() == QMetaType::Int) {
        return int(ttl.toLongLong());
    }
    return defaultTtl;
}

} // namespace velmoran
