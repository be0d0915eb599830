/*
 * Sends ApiRequests through one QNetworkAccessManager and turns each reply into an ApiAnswer or an
 * ApiFailure. send can bound the caller's wait. exchange reads the credential headers, issues the
 * request, arms the connect timer, the size bound and the redirect check in watch, awaits the
 * finished signal and then classifies the reply. The flags set by watch's handlers reach classify
 * through a shared InFlight record. Each finished exchange goes to the 401 counter through
 * account, which may start the sign-out callback, and m_alive tells resumed coroutines whether the
 * transport still exists.
 */
#include "core/api/api_transport.h"

#include "core/utils/callback_awaiter.h"
#include "core/utils/deployment.h"
#include "core/utils/json_decoder.h"
#include "core/utils/time_limit.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace velmoran {
namespace {

Q_LOGGING_CATEGORY(lcApi, "velmoran.api")

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Control characters would end the header line; nothing outside may add headers that way.
QByteArray headerSafe(QByteArray value) {
    for (char &byte : value) {
        const auto unit = static_cast<unsigned char>(byte);
        if ((unit < 0x20 && unit != '\t') || unit == 0x7F) {
            byte = '?';
        }
    }
    return value;
}

QUrl originOf(const QUrl &url) {
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port(url.scheme() == QStringLiteral("https") ? 443 : 80));
    return origin;
}

// A failure without an answer: no status code and no body.
ApiFailure failure(ApiFailureKind kind, QString message) {
    return ApiFailure{kind, std::nullopt, {}, std::move(message)};
}

// Qt's own time-outs count as receive time-outs; the connect time-out is told apart in classify by
// its own flag, not here.
ApiFailureKind kindOfNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return ApiFailureKind::Cancelled;
    case QNetworkReply::TimeoutError:
        return ApiFailureKind::ReceiveTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return ApiFailureKind::ConnectionError;
    default:
        return ApiFailureKind::Unknown;
    }
}

// Qt reports a connection reset after part of the body as a clean finish; the declared length
// tells. A compressed body's length is of the compressed bytes, so only plain ones are checked.
bool cutShort(const QNetworkReply *reply, qsizetype received) {
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        return false;
    }
    bool declared = false;
    // Without a parsable Content-Length, as with chunked transfer, nothing can be compared and the
    // answer counts as whole; with "Content-Length: 100" and 60 bytes read it is cut short.
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&declared);
    return declared && length > received;
}

// Errors below 200 are the connection's own; above, Qt names an HTTP status.
bool isConnectionLevel(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && int(error) < 200;
}

} // namespace

// Per-request flags that record which of watch's handlers aborted the reply, so classify can name
// the cause; shared between send, those handlers and classify.
struct ApiTransport::InFlight final {
    QPointer<QNetworkReply> reply;
    bool connectExpired = false;
    bool tooLarge = false;
    bool redirectRefused = false;
};

ApiTransport::ApiTransport(QString apiBase, ApiCredentials credentials, ApiTimings timings,
                           QObject *parent)
    : QObject(parent), m_apiBase(std::move(apiBase)), m_credentials(std::move(credentials)),
      m_timings(timings) {
    while (m_apiBase.endsWith(QLatin1Char('/'))) {
        m_apiBase.chop(1);
    }
    // A refused base does not stop construction: every later exchange then fails at once as a
    // connection error.
    m_baseAccepted = Deployment::isAcceptableUrl(m_apiBase);
    m_origin = originOf(QUrl(m_apiBase));
    if (!m_baseAccepted) {
        qCWarning(lcApi) << "backend address refused: needs https, or http on a loopback host";
    }
}

ApiTransport::~ApiTransport() {
    *m_alive = false;
    cancelAll();
}

void ApiTransport::setUnauthorizedSessionCallback(std::function<QCoro::Task<>()> callback) {
    m_unauthorizedCallback = std::move(callback);
}

void ApiTransport::cancelAll() {
    // Iterates a copy because an abort can finish a reply and resume its exchange, which removes
    // it from m_replies; the contains check skips replies already gone.
    const QSet<QNetworkReply *> replies = m_replies;
    for (QNetworkReply *reply : replies) {
        if (m_replies.contains(reply)) {
            reply->abort();
        }
    }
}

QCoro::Task<ApiResult<ApiAnswer>> ApiTransport::send(ApiRequest request) {
    const auto limit = request.timeLimit;
    auto inFlight = std::make_shared<InFlight>();
    auto exchanging = exchange(std::move(request), inFlight);
    // Without a limit the exchange is awaited directly and its result passed on.
    if (!limit) {
        auto result = co_await exchanging;
        co_return result;
    }
    // awaitWithin yields an empty optional when the limit passes before the exchange ends.
    auto waiting = awaitWithin(std::move(exchanging), *limit);
    std::optional<ApiResult<ApiAnswer>> result = co_await waiting;
    if (result) {
        co_return std::move(*result);
    }
    // Only the caller stops waiting: the request goes on, and its answer, when it comes, still
    // counts towards the 401s in a row.
    co_return failure(ApiFailureKind::TimeLimit,
                      QStringLiteral("no answer within %1 ms").arg(limit->count()));
}

QCoro::Task<ApiResult<ApiAnswer>> ApiTransport::exchange(ApiRequest request,
                                                         std::shared_ptr<InFlight> inFlight) {
    // Copied before the first await: after it the transport may have been destroyed, and only this
    // shared flag tells.
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_baseAccepted) {
        ApiResult<ApiAnswer> refused =
            failure(ApiFailureKind::ConnectionError, QStringLiteral("insecure backend address refused"));
        // Still accounted, so a refused base resets the run of 401s like any other non-401
        // outcome.
        account(refused);
        co_return refused;
    }
    auto reading = credentialHeaders();
    const Headers credentials = co_await reading;
    // If the transport went away while the credentials were read, nothing is sent and nothing is
    // accounted.
    if (!*alive) {
        co_return failure(ApiFailureKind::Cancelled, QStringLiteral("cancelled before sending"));
    }
    QNetworkReply *reply = issue(request, credentials);
    inFlight->reply = reply;
    // Registered so cancelAll can abort it; the watchers and the finished connection below are
    // made before the coroutine suspends.
    m_replies.insert(reply);
    watch(reply, inFlight);
    CallbackAwaiter<bool> finished([reply](CallbackAwaiter<bool>::Complete complete) {
        QObject::connect(reply, &QNetworkReply::finished, [complete] { complete(true); });
    });
    co_await finished;
    m_replies.remove(reply);
    // classify reads the reply's body, so it has to run before deleteLater frees the reply.
    ApiResult<ApiAnswer> result = classify(reply, *inFlight);
    reply->deleteLater();
    qCDebug(lcApi).noquote() << request.method << request.path << "->"
                             << (result ? QString::number(result->status)
                                        : ApiFailure::kindName(result.failure().kind));
    if (*alive) {
        account(result);
    }
    co_return result;
}

// Neither a slow store nor a failing one stops the request: it goes out without a token, or
// with the device identifier "unknown".
QCoro::Task<Headers> ApiTransport::credentialHeaders() {
    const std::chrono::milliseconds limit = m_timings.credentialReadLimit;
    Headers headers;
    if (m_credentials.token) {
        auto tokenTask = m_credentials.token();
        auto tokenWait = awaitWithin(std::move(tokenTask), limit);
        const auto token = co_await tokenWait;
        // A token that failed, timed out, is absent or is empty leaves out the Authorization
        // header rather than sending a bare "Bearer ".
        if (token && token->ok() && token->value() && !token->value()->isEmpty()) {
            headers.append({"Authorization", "Bearer " + token->value()->toUtf8()});
        }
    }
    QByteArray deviceId = "unknown";
    if (m_credentials.deviceId) {
        auto idTask = m_credentials.deviceId();
        auto idWait = awaitWithin(std::move(idTask), limit);
        const auto id = co_await idWait;
        // A read that fails or times out keeps "unknown"; an empty identifier read successfully is
        // sent as it is.
        if (id && id->ok()) {
            deviceId = id->value().toUtf8();
        }
    }
    headers.append({"X-Device-Id", deviceId});
    co_return headers;
}

QNetworkReply *ApiTransport::issue(const ApiRequest &request, const Headers &credentials) {
    QString target = m_apiBase + request.path;
    if (!request.query.isEmpty()) {
        target += QLatin1Char('?') + request.query;
    }
    QNetworkRequest networkRequest(QUrl(target, QUrl::StrictMode));
    // With this policy Qt waits for redirectAllowed, which watch emits only for a same-origin
    // target.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::UserVerifiedRedirectPolicy);
    // HTTP/1.1 reports when each request is written, which is where the connect limit ends.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Set first, so an operation header of the same name replaces it.
    networkRequest.setRawHeader("Content-Type", "application/json");
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, headerSafe(value));
    }
    // After the operation's own headers: "X-Device-Id" always carries the interceptor's value.
    for (const auto &[name, value] : credentials) {
        networkRequest.setRawHeader(name, headerSafe(value));
    }
    if (request.body && !request.body->isEmpty()) {
        return m_network.sendCustomRequest(networkRequest, request.method, *request.body);
    }
    // An empty body is sent as none: Qt never reports such an upload as sent, and the connect
    // limit would then cut off every answer slower than itself.
    if (request.body) {
        // A present but empty body is announced as Content-Length 0; an absent body sends no
        // length.
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    }
    return m_network.sendCustomRequest(networkRequest, request.method);
}

void ApiTransport::watch(QNetworkReply *reply, const std::shared_ptr<InFlight> &inFlight) {
    // The timer is the reply's child and is deleted with it. It covers connecting and writing the
    // request: any sign of progress stops it, and if it fires first the abort is flagged as a
    // connection time-out.
    auto *connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, reply, [reply, inFlight] {
        inFlight->connectExpired = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    connect(reply, &QNetworkReply::encrypted, connectTimer, &QTimer::stop);
    connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    connect(reply, &QNetworkReply::finished, connectTimer, &QTimer::stop);
    connectTimer->start(m_timings.connectTimeout);

    const qint64 maxBytes = m_timings.maxAnswerBytes;
    // Checks both the bytes so far and the announced total, so an answer declaring 10 MB against
    // the default 4 MiB is aborted at its first progress report; the flag keeps the abort from
    // being repeated.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, inFlight, maxBytes](qint64 received, qint64 total) {
                if (!inFlight->tooLarge && (received > maxBytes || total > maxBytes)) {
                    inFlight->tooLarge = true;
                    reply->abort();
                }
            });

    const QUrl origin = m_origin;
    // Same-origin redirects go on; any other, such as https to http on the same host, is aborted
    // and flagged.
    connect(reply, &QNetworkReply::redirected, reply, [reply, inFlight, origin](const QUrl &url) {
        if (originOf(url) == origin) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        inFlight->redirectRefused = true;
        reply->abort();
    });
}

ApiResult<ApiAnswer> ApiTransport::classify(QNetworkReply *reply, const InFlight &inFlight) const {
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> status =
        statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt;
    // The own flags come before Qt's error, since each of them caused an abort that Qt reports
    // only as a cancellation.
    if (inFlight.connectExpired) {
        return failure(ApiFailureKind::ConnectionTimeout,
                       QStringLiteral("not connected within %1 ms").arg(m_timings.connectTimeout.count()));
    }
    if (inFlight.tooLarge) {
        // The status is kept when the headers had already arrived.
        return ApiFailure{ApiFailureKind::Unknown, status, {},
                          QStringLiteral("answer larger than %1 bytes").arg(m_timings.maxAnswerBytes)};
    }
    if (inFlight.redirectRefused) {
        return failure(ApiFailureKind::ConnectionError,
                       QStringLiteral("redirect to another origin refused"));
    }
    // No status means no HTTP answer at all; an HTTP error such as 404 lies above 200 in Qt's enum
    // and goes on to read the body.
    if (!status || isConnectionLevel(reply->error())) {
        return failure(kindOfNetworkError(reply->error()), reply->errorString());
    }
    const QByteArray bytes = reply->readAll();
    if (cutShort(reply, bytes.size())) {
        return failure(ApiFailureKind::ConnectionError,
                       QStringLiteral("connection broken after %1 bytes of the answer").arg(bytes.size()));
    }
    const Result<QVariant> decoded =
        bytes.trimmed().isEmpty() ? Result<QVariant>(QVariant()) : JsonDecoder::decode(bytes);
    const QVariant body = decoded ? decoded.value() : QVariant();
    // Non-2xx answers keep their status and body so callers can read errorText, as with a 401
    // carrying {"error":"expired"}.
    if (*status < 200 || *status > 299) {
        return ApiFailure{ApiFailureKind::BadAnswer, status, body,
                          QStringLiteral("the backend answered %1").arg(*status)};
    }
    return ApiAnswer{*status, body, decoded.ok()};
}

void ApiTransport::account(const ApiResult<ApiAnswer> &result) {
    // A failure without an answer passes no status, which, like any success, resets the run of
    // 401s.
    const std::optional<int> status = result ? std::optional<int>(result->status)
                                             : result.failure().statusCode;
    // The counter answers true on the third 401 in a row and starts over, so the callback starts
    // again at the sixth.
    if (m_counter.record(status, result.ok()) && m_unauthorizedCallback) {
        qCInfo(lcApi) << "three 401 answers in a row: forcing sign-out";
        auto running = m_unauthorizedCallback();
        Q_UNUSED(running); // runs on by itself; not awaited
    }
}

} // namespace velmoran
