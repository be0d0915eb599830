/*
 * Runs the side of QR sign-in on the device that is not signed in. createSession raises a
 * generation count, clears state and starts runCreate, which on a valid token starts the poll and
 * countdown timers. Each poll tick asks about the current token without waiting for earlier ticks.
 * A confirmed status hands the session token to the static signIn, which holds only a QPointer, so
 * it can finish after the controller is gone. back and createSession both raise the generation,
 * which makes pending create results and expiry reports stale.
 */
#include "qr_login_controller.h"

#include "failure_text.h"

#include "core/api/api_client.h"
#include "core/services/auth_notifier.h"

#include <QPointer>
#include <QUrl>

namespace velmoran {

QrLoginController::QrLoginController(QObject *parent)
    : QrLoginController(AuthContext::fromContainer(), parent) {}

QrLoginController::QrLoginController(AuthContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {
    m_poll.setInterval(m_context.timings.qrPollInterval);
    m_countdown.setInterval(m_context.timings.qrCountdownTick);
    // Each poll captures the token and generation at the moment it fires, so its answer is judged
    // against the code it asked about.
    connect(&m_poll, &QTimer::timeout, this, [this] {
        auto asking = poll(m_token, m_generation);
        Q_UNUSED(asking); // ticks do not wait for each other
    });
    connect(&m_countdown, &QTimer::timeout, this, &QrLoginController::countDown);
}

QString QrLoginController::linkFor(const QString &token) {
    // Percent-encoding keeps characters such as '&' or '=' in the token from breaking the query.
    // The encoded bytes are ASCII, so reading them as Latin-1 is exact.
    return QStringLiteral("velmoran://qr-login?token=") +
           QString::fromLatin1(QUrl::toPercentEncoding(token));
}

QString QrLoginController::link() const {
    return m_token.isEmpty() ? QString() : linkFor(m_token);
}

void QrLoginController::showMyCode() {
    m_mode = QStringLiteral("show");
    Q_EMIT changed();
    createSession();
}

void QrLoginController::back() {
    // Raising the generation turns any pending runCreate result or expiry report into a stale one.
    ++m_generation;
    stopTimers();
    m_mode = QStringLiteral("choose");
    Q_EMIT changed();
}

void QrLoginController::stopTimers() {
    m_poll.stop();
    m_countdown.stop();
}

void QrLoginController::createSession() {
    // The generation is taken before the request, so a second createSession while the first is
    // pending makes the first answer stale.
    const quint64 generation = ++m_generation;
    m_status = QStringLiteral("loading");
    m_token.clear();
    // defaultLifetime is shown until the backend's lifetime arrives.
    m_secondsLeft = defaultLifetime;
    m_error.clear();
    stopTimers();
    Q_EMIT changed();
    auto creating = runCreate(generation);
    Q_UNUSED(creating);
}

QCoro::Task<> QrLoginController::runCreate(quint64 generation) {
    QPointer<QrLoginController> self(this);
    ApiClient *api = m_context.api;
    auto creating = api->createQrSession();
    const ApiResult<QVariantMap> session = co_await creating;
    if (!self || generation != m_generation) {
        co_return;
    }
    if (!session.ok()) {
        m_status = QStringLiteral("error");
        m_error = FailureText::describe(session.failure());
        Q_EMIT changed();
        co_return;
    }
    const QVariant token = session->value(QStringLiteral("token"));
    // A missing, non-string or empty token is an error even though the request itself succeeded.
    if (token.typeId() != QMetaType::QString || token.toString().isEmpty()) {
        m_status = QStringLiteral("error");
        m_error = QStringLiteral("unexpected answer: no token");
        Q_EMIT changed();
        co_return;
    }
    m_token = token.toString();
    m_status = QStringLiteral("ready");
    m_secondsLeft = ApiClient::qrSessionTtl(*session);
    m_poll.start();
    m_countdown.start();
    Q_EMIT changed();
}

void QrLoginController::countDown() {
    // The count stops at zero, and the following tick expires the code. From 2, the ticks show 1,
    // then 0, and the third tick expires it.
    if (m_secondsLeft < 1) {
        expire();
        return;
    }
    --m_secondsLeft;
    Q_EMIT changed();
}

void QrLoginController::expire() {
    stopTimers();
    m_status = QStringLiteral("expired");
    Q_EMIT changed();
}

QCoro::Task<> QrLoginController::poll(QString token, quint64 generation) {
    QPointer<QrLoginController> self(this);
    ApiClient *api = m_context.api;
    AuthNotifier *auth = m_context.auth;
    auto asking = api->getQrStatus(token);
    const ApiResult<QVariantMap> answer = co_await asking;
    // Failed or unreadable answers change nothing.
    if (!answer.ok()) {
        co_return;
    }
    const QString status = answer->value(QStringLiteral("status")).toString();
    const QVariant sessionToken = answer->value(QStringLiteral("token"));
    // A confirmed status counts only with a string token. Otherwise it falls through to the expiry
    // check.
    if (status == QStringLiteral("confirmed") && sessionToken.typeId() == QMetaType::QString) {
        // The other device was told this code let us in: the answer counts even after the back
        // arrow, a newer code or the sheet closing. One token sign-in is enough.
        if (self && m_signingIn) {
            co_return;
        }
        if (self) {
            stopTimers();
        }
        // auth was read before the await and self is a QPointer, so signIn never touches m_context
        // after the controller is destroyed.
        auto signingIn = signIn(self, auth, sessionToken.toString());
        co_await signingIn;
        co_return;
    }
    // An expiry about a code no longer shown says nothing about the shown one.
    if (self && generation == m_generation && status == QStringLiteral("expired")) {
        expire();
    }
}

QCoro::Task<> QrLoginController::signIn(QPointer<QrLoginController> self, AuthNotifier *auth,
                                        QString sessionToken) {
    if (self) {
        // The flag is set before the request, so polls that answer meanwhile return early instead
        // of signing in a second time.
        self->m_signingIn = true;
    }
    auto login = auth->loginWithToken(sessionToken);
    const bool signedIn = co_await login;
    Q_UNUSED(signedIn); // the session state reports the outcome; the router acts on it
    if (self) {
        self->m_signingIn = false;
        // finished is emitted whether or not the sign-in succeeded.
        Q_EMIT self->finished();
    }
}

} // namespace velmoran
