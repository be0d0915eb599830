#include "login_controller.h"

#include "failure_text.h"
#include "link_opener.h"

#include "core/api/api_client.h"
#include "core/services/auth_notifier.h"
#include "core/storage/storage_service.h"
#include "core/utils/deployment.h"
#include "core/utils/device_identity.h"
#include "core/utils/time_limit.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

namespace velmoran {
namespace {

// Sent from this screen instead of the computer's name.
const QString deviceName = QStringLiteral("Unknown Device");

QString profileText(const QVariantMap &data) {
    QVariantMap profile = data.value(QStringLiteral("user")).toMap();
    profile.insert(QStringLiteral("subscription"), data.value(QStringLiteral("subscription")));
    return QString::fromUtf8(QJsonDocument::fromVariant(profile).toJson(QJsonDocument::Compact));
}

} // namespace

LoginController::LoginController(QObject *parent)
    : LoginController(AuthContext::fromContainer(), parent) {}

LoginController::LoginController(AuthContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_countdown(m_context.timings.resendTick) {
    connect(&m_countdown, &ResendCountdown::changed, this, &LoginController::resendChanged);
}

void LoginController::setEmail(const QString &email) {
    if (email != m_email) {
        m_email = email;
        Q_EMIT emailChanged();
    }
}

void LoginController::setCode(const QString &code) {
    if (code != m_code) {
        m_code = code;
        Q_EMIT codeChanged();
    }
}

bool LoginController::isValidEmail(const QString &email) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"([a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,})")));
    return pattern.match(email).hasMatch();
}

void LoginController::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void LoginController::fail(const QString &text) {
    m_error = text;
    m_busy = false;
    Q_EMIT changed();
}

void LoginController::sendCode() {
    const QString email = m_email.trimmed();
    if (email.isEmpty()) {
        fail(QStringLiteral("Введите email"));
        return;
    }
    if (!isValidEmail(email)) {
        fail(QStringLiteral("Введите корректный email"));
        return;
    }
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    auto running = runSendCode(email);
    Q_UNUSED(running);
}

void LoginController::submitEmail() {
    if (!m_codeSent && !m_busy) {
        sendCode();
    }
}

void LoginController::resend() {
    if (!canResend()) {
        return;
    }
    setCode(QString());
    sendCode();
}

QCoro::Task<> LoginController::runSendCode(QString email) {
    QPointer<LoginController> self(this);
    ApiClient *api = m_context.api;
    auto sending = api->sendEmailCode(email, api->timings().sendCodeLimit);
    const ApiDone sent = co_await sending;
    if (!self) {
        co_return;
    }
    if (sent.ok()) {
        m_codeSent = true;
        m_busy = false;
        Q_EMIT changed();
        m_countdown.start();
        co_return;
    }
    fail(FailureText::isConnectionProblem(FailureText::describe(sent.failure()))
             ? QStringLiteral("Проверьте подключение к интернету и повторите")
             : QStringLiteral("Ошибка отправки кода. Попробуйте снова"));
}

void LoginController::changeEmail() {
    m_codeSent = false;
    m_error.clear();
    Q_EMIT changed();
    setCode(QString());
    m_countdown.reset();
}

void LoginController::submitCode() {
    if (!m_busy) {
        setBusy(true);
        verifyCode();
    }
}

void LoginController::verifyCode() {
    if (m_verifying) {
        return;
    }
    const QString email = m_email.trimmed();
    const QString code = m_code.trimmed();
    if (code.size() != codeLength) {
        fail(QStringLiteral("Введите 6-значный код"));
        return;
    }
    m_busy = true;
    m_verifying = true;
    m_error.clear();
    Q_EMIT changed();
    auto running = runVerify(email, code);
    Q_UNUSED(running);
}

QCoro::Task<> LoginController::runVerify(QString email, QString code) {
    QPointer<LoginController> self(this);
    const AuthContext context = m_context; // the holders outlive the screen
    // A store that does not answer in time must not hold the sign-in: a one-off identifier is
    // used for this request and not kept.
    auto reading = awaitWithin(context.readDeviceId(), context.timings.deviceIdReadLimit);
    const std::optional<Result<QString>> stored = co_await reading;
    const QString deviceId = stored && stored->ok() && !stored->value().isEmpty()
                                 ? stored->value()
                                 : DeviceIdentity::newIdentifier();

    context.api->setSuppress401(true);
    auto checking = context.api->verifyEmailCode(email, code, deviceId, deviceName);
    const ApiResult<QVariantMap> answer = co_await checking;
    context.api->setSuppress401(false);

    std::optional<ApiFailure> failure;
    if (answer.ok()) {
        const QVariantMap data = answer->value(QStringLiteral("data")).toMap();
        auto completing = completeSignIn(data);
        if (co_await completing) {
            // On success the router replaces this screen; busy stays set until then.
            if (self && !context.auth->state().signedIn()) {
                // The session refused the result: the screen must not stay busy forever.
                m_verifying = false;
                fail(context.auth->state().error().value_or(QStringLiteral("Неверный код")));
            }
            co_return;
        }
    } else {
        failure = answer.failure();
    }
    if (!self) {
        co_return;
    }
    m_verifying = false;
    const QString errorCode = failure ? FailureText::errorCode(*failure) : QString();
    if (errorCode.startsWith(QStringLiteral("DEVICE_LIMIT_REACHED"))) {
        m_pendingEmail = email;
        m_pendingCode = code;
        m_busy = false;
        m_deviceLimitOpen = true;
        Q_EMIT changed();
        co_return;
    }
    fail(errorCode.isEmpty() ? QStringLiteral("Неверный код") : errorCode);
}

// Keeps the token and the profile, then hands the result to the session. False when the
// answer cannot be used.
QCoro::Task<bool> LoginController::completeSignIn(QVariantMap data) {
    const AuthContext context = m_context;
    const QVariant token = data.value(QStringLiteral("token"));
    if (token.typeId() != QMetaType::QString || token.toString().isEmpty() ||
        data.value(QStringLiteral("user")).typeId() != QMetaType::QVariantMap) {
        co_return false;
    }
    auto savingToken = context.storage->saveToken(token.toString());
    const Done tokenSaved = co_await savingToken;
    if (!tokenSaved.ok()) {
        co_return false;
    }
    auto savingProfile = context.storage->saveProfileCache(profileText(data));
    const Done profileSaved = co_await savingProfile;
    if (!profileSaved.ok()) {
        co_return false;
    }
    auto handing = context.auth->loginFromResponse(data);
    co_await handing;
    co_return true;
}

void LoginController::deviceDeleted() {
    m_deviceLimitOpen = false;
    const bool pending = m_pendingEmail && m_pendingCode;
    Q_EMIT changed();
    if (pending) {
        setBusy(true);
        verifyCode();
    }
    m_pendingEmail.reset();
    m_pendingCode.reset();
    Q_EMIT changed();
}

void LoginController::deviceLimitCancelled() {
    m_deviceLimitOpen = false;
    m_pendingEmail.reset();
    m_pendingCode.reset();
    m_busy = false;
    Q_EMIT changed();
}

bool LoginController::openTerms() const {
    return LinkOpener::open(QUrl(Deployment::current().termsUrl));
}

bool LoginController::openPrivacy() const {
    return LinkOpener::open(QUrl(Deployment::current().privacyUrl));
}

} // namespace velmoran
