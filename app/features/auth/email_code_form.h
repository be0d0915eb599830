#pragma once

#include "resend_countdown.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <chrono>
#include <optional>

namespace velmoran {

// What the screens that send a one-time code to an e-mail address share: the address and code
// inputs, sending and resending the code, the wait before another one, and the busy and error
// state. The screen's controller says how a code is asked for and what happens with it.
class EmailCodeForm : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString sentTo READ sentTo NOTIFY emailChanged)
    Q_PROPERTY(int resendSeconds READ resendSeconds NOTIFY resendChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY resendChanged)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY resendChanged)

public:
    static constexpr int codeLength = 6;

    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool codeSent() const noexcept { return m_codeSent; }
    [[nodiscard]] bool busy() const noexcept { return m_busy; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_error; }
    [[nodiscard]] QString sentTo() const { return m_email.trimmed(); }
    [[nodiscard]] int resendSeconds() const noexcept { return m_countdown.seconds(); }
    [[nodiscard]] bool canResend() const noexcept { return m_countdown.seconds() < 1; }
    [[nodiscard]] QString resendLabel() const { return m_countdown.label(); }

    // Asks for a code for the trimmed address, unless the address is refused.
    Q_INVOKABLE void sendCode();
    // "Отправить снова": only once the countdown has run out.
    Q_INVOKABLE void resend();
    // "Изменить email": back to the address, the code and the wait forgotten.
    Q_INVOKABLE void changeEmail();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void changed();
    void resendChanged();

protected:
    explicit EmailCodeForm(std::chrono::milliseconds resendTick, QObject *parent = nullptr);

    // The text shown instead of sending to `email` (already trimmed, maybe empty); none to send.
    [[nodiscard]] virtual std::optional<QString> refusal(const QString &email) const = 0;
    // Asks the backend for a code; the text to show when that failed, none once it is sent.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> requestCode(QString email) = 0;

    // The trimmed code when it has the full length, with the form now busy and its error
    // cleared (the caller says `changed`); none, with the error shown, otherwise.
    [[nodiscard]] std::optional<QString> beginCheck();
    void setBusy(bool busy);
    // Shows `text` and ends the work under way.
    void fail(const QString &text);

    bool m_codeSent = false;
    bool m_busy = false;
    QString m_error;

private:
    [[nodiscard]] QCoro::Task<> runSend(QString email);

    ResendCountdown m_countdown;
    QString m_email;
    QString m_code;
};

} // namespace velmoran
