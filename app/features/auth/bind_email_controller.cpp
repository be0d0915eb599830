/*
 * Specialises EmailCodeForm to attach an address to the account. The base class runs sending,
 * while this class supplies the refusal rule, the send request and the check. The check calls the
 * backend with the trimmed address and code, reloads the session on success and then emits bound.
 */
#include "bind_email_controller.h"

#include "core/api/api_client.h"
#include "core/services/auth_notifier.h"

#include <QPointer>

namespace velmoran {

BindEmailController::BindEmailController(QObject *parent)
    : BindEmailController(AuthContext::fromContainer(), parent) {}

BindEmailController::BindEmailController(AuthContext context, QObject *parent)
    : EmailCodeForm(context.timings.resendTick, parent), m_context(std::move(context)) {}

void BindEmailController::mainAction() {
    if (m_busy) {
        return;
    }
    // After a code has been sent, the same button checks it instead of sending.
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

std::optional<QString> BindEmailController::refusal(const QString &email) const {
    // Only an empty address is refused here; its format is left to the backend.
    if (email.isEmpty()) {
        return QStringLiteral("Введите email");
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> BindEmailController::requestCode(QString email) {
    auto sending = m_context.api->bindEmailSendCode(email);
    const ApiDone sent = co_await sending;
    if (sent.ok()) {
        co_return std::nullopt;
    }
    co_return QStringLiteral("Ошибка отправки кода");
}

void BindEmailController::verifyCode() {
    const std::optional<QString> code = beginCheck();
    if (!code) {
        return;
    }
    Q_EMIT changed();
    // The task starts at once and runs on by itself; the handle is only dropped.
    auto verifying = runVerify(email().trimmed(), *code);
    Q_UNUSED(verifying);
}

QCoro::Task<> BindEmailController::runVerify(QString email, QString code) {
    QPointer<BindEmailController> self(this);
    // The context is copied so the holders are reached through the copy while the coroutine is
    // suspended.
    const AuthContext context = m_context;
    auto binding = context.api->bindEmailVerify(email, code);
    const ApiDone attached = co_await binding;
    // The controller may have been destroyed during the request; nothing of it is touched then.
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
    // Checked again because the session reload was awaited too.
    if (self) {
        Q_EMIT bound();
    }
}

} // namespace velmoran
