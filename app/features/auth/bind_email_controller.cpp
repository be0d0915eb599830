#include "bind_email_controller.h"

#include "core/api/api_client.h"
#include "core/services/auth_notifier.h"

#include <QPointer>

namespace velmoran {
namespace {
constexpr int codeLength = 6;
}

BindEmailController::BindEmailController(QObject *parent)
    : BindEmailController(AuthContext::fromContainer(), parent) {}

BindEmailController::BindEmailController(AuthContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_countdown(m_context.timings.resendTick) {
    connect(&m_countdown, &ResendCountdown::changed, this, &BindEmailController::resendChanged);
}

void BindEmailController::setEmail(const QString &email) {
    if (email != m_email) {
        m_email = email;
        Q_EMIT emailChanged();
    }
}

void BindEmailController::setCode(const QString &code) {
    if (code != m_code) {
        m_code = code;
        Q_EMIT codeChanged();
    }
}

void BindEmailController::fail(const QString &text) {
    m_error = text;
    m_busy = false;
    Q_EMIT changed();
}

void BindEmailController::mainAction() {
    if (m_busy) {
        return;
    }
    if (m_codeSent) {
        verifyCode();
    } else {
        sendCode();
    }
}

void BindEmailController::submitCode() {
    if (!m_busy) {
        verifyCode();
    }
}

void BindEmailController::resend() {
    if (!canResend()) {
        return;
    }
    setCode(QString());
    sendCode();
}

void BindEmailController::changeEmail() {
    m_codeSent = false;
    m_error.clear();
    Q_EMIT changed();
    setCode(QString());
    m_countdown.reset();
}

void BindEmailController::sendCode() {
    const QString email = m_email.trimmed();
    if (email.isEmpty()) {
        fail(QStringLiteral("Введите email"));
        return;
    }
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    auto sending = runSend(email);
    Q_UNUSED(sending);
}

QCoro::Task<> BindEmailController::runSend(QString email) {
    QPointer<BindEmailController> self(this);
    ApiClient *api = m_context.api;
    auto sending = api->bindEmailSendCode(email);
    const ApiDone sent = co_await sending;
    if (!self) {
        co_return;
    }
    if (!sent.ok()) {
        fail(QStringLiteral("Ошибка отправки кода"));
        co_return;
    }
    m_codeSent = true;
    m_busy = false;
    Q_EMIT changed();
    m_countdown.start();
}

void BindEmailController::verifyCode() {
    const QString email = m_email.trimmed();
    const QString code = m_code.trimmed();
    if (code.size() != codeLength) {
        fail(QStringLiteral("Введите 6-значный код"));
        return;
    }
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    auto verifying = runVerify(email, code);
    Q_UNUSED(verifying);
}

QCoro::Task<> BindEmailController::runVerify(QString email, QString code) {
    QPointer<BindEmailController> self(this);
    const AuthContext context = m_context;
    auto binding = context.api->bindEmailVerify(email, code);
    const ApiDone attached = co_await binding;
    if (!self) {
        co_return;
    }
    if (!attached.ok()) {
        fail(QStringLiteral("Неверный код"));
        co_return;
    }
    // The session is reloaded so the profile shows the new address.
    auto reloading = context.auth->tryAutoLogin();
    const bool restored = co_await reloading;
    Q_UNUSED(restored);
    if (self) {
        Q_EMIT bound();
    }
}

} // namespace velmoran
