#pragma once

#include "auth_context.h"
#include "resend_countdown.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

namespace velmoran {

// Attaches an e-mail address to the signed-in account by a one-time code, then reloads the
// session so the profile shows it.
// Not final: QML creates it through a derived wrapper.
class BindEmailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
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
    explicit BindEmailController(QObject *parent = nullptr);
    explicit BindEmailController(AuthContext context, QObject *parent = nullptr);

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

    // The main button: sends a code or checks it, only while nothing runs.
    Q_INVOKABLE void mainAction();
    // Submitting the code input, only while nothing runs.
    Q_INVOKABLE void submitCode();
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void verifyCode();
    Q_INVOKABLE void resend();
    Q_INVOKABLE void changeEmail();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void changed();
    void resendChanged();
    // The address is bound and the session reloaded.
    void bound();

private:
    [[nodiscard]] QCoro::Task<> runSend(QString email);
    [[nodiscard]] QCoro::Task<> runVerify(QString email, QString code);
    void fail(const QString &text);

    AuthContext m_context;
    ResendCountdown m_countdown;
    QString m_email;
    QString m_code;
    bool m_codeSent = false;
    bool m_busy = false;
    QString m_error;
};

} // namespace velmoran
