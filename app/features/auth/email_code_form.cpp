/*
 * Holds the shared state of the code screens. sendCode checks the trimmed address through the
 * subclass's refusal, marks the form busy and runs requestCode as a detached coroutine; on success
 * the form is marked as sent and the resend countdown starts. beginCheck and fail are the
 * subclass's entry to and exit from its own check of the code. Countdown changes are forwarded as
 * resendChanged, which drives the resend properties.
 */
#include "email_code_form.h"

#include <QPointer>

namespace velmoran {

EmailCodeForm::EmailCodeForm(std::chrono::milliseconds resendTick, QObject *parent)
    : QObject(parent), m_countdown(resendTick) {
    connect(&m_countdown, &ResendCountdown::changed, this, &EmailCodeForm::resendChanged);
}

void EmailCodeForm::setEmail(const QString &email) {
    if (email != m_email) {
        m_email = email;
        Q_EMIT emailChanged();
    }
}

void EmailCodeForm::setCode(const QString &code) {
    if (code != m_code) {
        m_code = code;
        Q_EMIT codeChanged();
    }
}

void EmailCodeForm::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void EmailCodeForm::fail(const QString &text) {
    m_error = text;
    // Clearing busy here lets the buttons work again after any failure.
    m_busy = false;
    Q_EMIT changed();
}

std::optional<QString> EmailCodeForm::beginCheck() {
    const QString code = m_code.trimmed();
    // The length counts characters of the trimmed code, not digits, so any six-character text
    // passes.
    if (code.size() != codeLength) {
        fail(QStringLiteral("Введите 6-значный код"));
        return std::nullopt;
    }
    // No changed is emitted here; the caller emits once after its own changes.
    m_busy = true;
    m_error.clear();
    return code;
}

void EmailCodeForm::sendCode() {
    const QString email = m_email.trimmed();
    if (const std::optional<QString> refused = refusal(email)) {
        fail(*refused);
        return;
    }
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    auto sending = runSend(email);
    Q_UNUSED(sending);
}

QCoro::Task<> EmailCodeForm::runSend(QString email) {
    QPointer<EmailCodeForm> self(this);
    auto requesting = requestCode(email);
    const std::optional<QString> failure = co_await requesting;
    // Nothing is touched if the form was destroyed while waiting.
    if (!self) {
        co_return;
    }
    if (failure) {
        fail(*failure);
        co_return;
    }
    m_codeSent = true;
    m_busy = false;
    Q_EMIT changed();
    // The countdown starts only after a successful send, so a failed send leaves resending open.
    m_countdown.start();
}

void EmailCodeForm::resend() {
    if (!canResend()) {
        return;
    }
    // The old code is emptied, with codeChanged, before the new one is asked for.
    setCode(QString());
    sendCode();
}

void EmailCodeForm::changeEmail() {
    m_codeSent = false;
    m_error.clear();
    Q_EMIT changed();
    setCode(QString());
    m_countdown.reset();
}

} // namespace velmoran
