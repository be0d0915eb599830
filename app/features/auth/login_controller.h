#pragma once

#include "auth_context.h"
#include "resend_countdown.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

// The state of the login screen, shared by its two layouts: sign-in by a one-time e-mail code,
// the resend countdown and the hand-over to the device-limit dialog.
// Not final: QML creates it through a derived wrapper.
class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool verifying READ verifying NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString sentTo READ sentTo NOTIFY emailChanged)
    Q_PROPERTY(int resendSeconds READ resendSeconds NOTIFY resendChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY resendChanged)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY resendChanged)
    Q_PROPERTY(bool deviceLimitOpen READ deviceLimitOpen NOTIFY changed)
    Q_PROPERTY(QString pendingEmail READ pendingEmail NOTIFY changed)
    Q_PROPERTY(QString pendingCode READ pendingCode NOTIFY changed)

public:
    static constexpr int codeLength = 6;

    explicit LoginController(QObject *parent = nullptr);
    explicit LoginController(AuthContext context, QObject *parent = nullptr);

    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool codeSent() const noexcept { return m_codeSent; }
    [[nodiscard]] bool busy() const noexcept { return m_busy; }
    [[nodiscard]] bool verifying() const noexcept { return m_verifying; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_error; }
    [[nodiscard]] QString sentTo() const { return m_email.trimmed(); }
    [[nodiscard]] int resendSeconds() const noexcept { return m_countdown.seconds(); }
    [[nodiscard]] bool canResend() const noexcept { return m_countdown.seconds() < 1; }
    [[nodiscard]] QString resendLabel() const { return m_countdown.label(); }
    [[nodiscard]] bool deviceLimitOpen() const noexcept { return m_deviceLimitOpen; }
    [[nodiscard]] QString pendingEmail() const { return m_pendingEmail.value_or(QString()); }
    [[nodiscard]] QString pendingCode() const { return m_pendingCode.value_or(QString()); }

    // The e-mail must match this whole, case-sensitive.
    [[nodiscard]] static bool isValidEmail(const QString &email);

    // "Получить код" and the main two-pane button before a code was sent.
    Q_INVOKABLE void sendCode();
    // Submitting the e-mail input: only before a code was sent and while nothing runs.
    Q_INVOKABLE void submitEmail();
    // "Отправить снова": only once the countdown has run out.
    Q_INVOKABLE void resend();
    // "Изменить email".
    Q_INVOKABLE void changeEmail();
    // The arrow button, "Войти", and a device deleted in the device-limit dialog.
    Q_INVOKABLE void verifyCode();
    // Submitting the code input, or its content reaching six characters: only while nothing runs.
    Q_INVOKABLE void submitCode();
    // The two results of the device-limit dialog.
    Q_INVOKABLE void deviceDeleted();
    Q_INVOKABLE void deviceLimitCancelled();
    // The footer links.
    Q_INVOKABLE bool openTerms() const;
    Q_INVOKABLE bool openPrivacy() const;

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void changed();
    void resendChanged();

private:
    [[nodiscard]] QCoro::Task<> runSendCode(QString email);
    [[nodiscard]] QCoro::Task<> runVerify(QString email, QString code);
    [[nodiscard]] QCoro::Task<bool> completeSignIn(QVariantMap data);
    void setBusy(bool busy);
    void fail(const QString &text);

    AuthContext m_context;
    ResendCountdown m_countdown;
    QString m_email;
    QString m_code;
    bool m_codeSent = false;
    bool m_busy = false;
    bool m_verifying = false;
    QString m_error;
    bool m_deviceLimitOpen = false;
    std::optional<QString> m_pendingEmail;
    std::optional<QString> m_pendingCode;
};

} // namespace velmoran
