/*
 * Drives the e-mail sign-in screen on top of EmailCodeForm: it checks the address format, sends
 * the code, then verifies it with a device identifier and hands a usable answer to the session. A
 * backend error code starting with DEVICE_LIMIT_REACHED opens the device-limit dialog and keeps
 * the e-mail and code, so deviceDeleted can run the check again. m_verifying keeps two checks from
 * running together, while m_busy, m_error and changed carry the state to the screen. The terms and
 * privacy links go through LinkOpener.
 */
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
    // The user map with the answer's subscription added as one more member, stored as compact
    // JSON.
    QVariantMap profile = data.value(QStringLiteral("user")).toMap();
    profile.insert(QStringLiteral("subscription"), data.value(QStringLiteral("subscription")));
    return QString::fromUtf8(QJsonDocument::fromVariant(profile).toJson(QJsonDocument::Compact));
}

} // namespace

LoginController::LoginController(QObject *parent)
    : LoginController(AuthContext::fromContainer(), parent) {}

LoginController::LoginController(AuthContext context, QObject *parent)
    : EmailCodeForm(context.timings.resendTick, parent), m_context(std::move(context)) {}

bool LoginController::isValidEmail(const QString &email) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"([a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,})")));
    return pattern.match(email).hasMatch();
}

std::optional<QString> LoginController::refusal(const QString &email) const {
    if (email.isEmpty()) {
        return QStringLiteral("Введите email");
    }
    // Format is checked only on non-empty text, so the empty-address message takes precedence.
    if (!isValidEmail(email)) {
        return QStringLiteral("Введите корректный email");
    }
    return std::nullopt;
}

void LoginController::submitEmail() {
    // Submitting the address does nothing once a code is out or while a send runs.
    if (!m_codeSent && !m_busy) {
        sendCode();
    }
}

QCoro::Task<std::optional<QString>> LoginController::requestCode(QString email) {
    ApiClient *api = m_context.api;
    // The send uses the client's own time limit for code requests.
    auto sending = api->sendEmailCode(email, api->timings().sendCodeLimit);
    const ApiDone sent = co_await sending;
    if (sent.ok()) {
        co_return std::nullopt;
    }
    // The failure is put into words only to tell a connection problem from the rest; those words
    // are not shown.
    co_return FailureText::isConnectionProblem(FailureText::describe(sent.failure()))
        ? QStringLiteral("Проверьте подключение к интернету и повторите")
        : QStringLiteral("Ошибка отправки кода. Попробуйте снова");
}

void LoginController::submitCode() {
    if (!m_busy) {
        // Busy is set before verifyCode, which sets it again in beginCheck; a short code still
        // ends with busy cleared by fail.
        setBusy(true);
        verifyCode();
    }
}

void LoginController::verifyCode() {
    // A second check while one is awaited is ignored.
    if (m_verifying) {
        return;
    }
    const std::optional<QString> code = beginCheck();
    if (!code) {
        return;
    }
    m_verifying = true;
    Q_EMIT changed();
    auto running = runVerify(email().trimmed(), *code);
    Q_UNUSED(running);
}

QCoro::Task<> LoginController::runVerify(QString email, QString code) {
    QPointer<LoginController> self(this);
    const AuthContext context = m_context; // the holders outlive the screen
    // A store that does not answer in time must not hold the sign-in: a one-off identifier is
    // used for this request and not kept.
    auto reading = awaitWithin(context.readDeviceId(), context.timings.deviceIdReadLimit);
    const std::optional<Result<QString>> stored = co_await reading;
    // A failed, late or empty read all lead to a new identifier.
    const QString deviceId = stored && stored->ok() && !stored->value().isEmpty()
                                 ? stored->value()
                                 : DeviceIdentity::newIdentifier();

    // Switched back off right after the answer, whatever it is.
    context.api->setSuppress401(true);
    auto checking = context.api->verifyEmailCode(email, code, deviceId, deviceName);
    const ApiResult<QVariantMap> answer = co_await checking;
    context.api->setSuppress401(false);

    std::optional<ApiFailure> failure;
    if (answer.ok()) {
        const QVariantMap data = answer->value(QStringLiteral("data")).toMap();
        auto completing = completeSignIn(data);
        // When completing fails, control falls to the error path below with no failure, so the
        // generic text is shown.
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
    // Nothing below runs on a destroyed screen.
    if (!self) {
        co_return;
    }
    m_verifying = false;
    // Only a failed call can carry an error code; an unusable successful answer gives none.
    const QString errorCode = failure ? FailureText::errorCode(*failure) : QString();
    // A prefix match, so any suffix after the code still opens the dialog.
    if (errorCode.startsWith(QStringLiteral("DEVICE_LIMIT_REACHED"))) {
        m_pendingEmail = email;
        m_pendingCode = code;
        // Busy is cleared without an error so the dialog takes over the screen.
        m_busy = false;
        m_deviceLimitOpen = true;
        Q_EMIT changed();
        co_return;
    }
    // The backend's code is shown as it is when present, the generic text otherwise.
    fail(errorCode.isEmpty() ? QStringLiteral("Неверный код") : errorCode);
}

// Keeps the token and the profile, then hands the result to the session. False when the
// answer cannot be used.
QCoro::Task<bool> LoginController::completeSignIn(QVariantMap data) {
    const AuthContext context = m_context;
    const QVariant token = data.value(QStringLiteral("token"));
    // The token must be a non-empty string and the user a map; anything else is refused before
    // storing.
    if (token.typeId() != QMetaType::QString || token.toString().isEmpty() ||
        data.value(QStringLiteral("user")).typeId() != QMetaType::QVariantMap) {
        co_return false;
    }
    // The token is saved before the profile; if saving the profile fails, the saved token remains.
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
    // Read before the reset below, which runs right after the new check starts.
    const bool pending = m_pendingEmail && m_pendingCode;
    Q_EMIT changed();
    if (pending) {
        // The retry uses the current email and code inputs, not the kept pending ones; those only
        // show that a check was interrupted.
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
    // Busy is cleared directly, with the one changed below announcing it.
    m_busy = false;
    Q_EMIT changed();
}

bool LoginController::openTerms() const {
    // Returns LinkOpener's result, false when no opener takes the link.
    return LinkOpener::open(QUrl(Deployment::current().termsUrl));
}

bool LoginController::openPrivacy() const {
    return LinkOpener::open(QUrl(Deployment::current().privacyUrl));
}

} // namespace velmoran
