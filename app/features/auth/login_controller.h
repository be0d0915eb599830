#pragma once

#include "auth_context.h"
#include "email_code_form.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

// The state of the login screen, shared by its two layouts: sign-in by a one-time e-mail code,
// the resend countdown and the hand-over to the device-limit dialog.
// Not final: QML creates it through a derived wrapper.
class LoginController : public EmailCodeForm {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool verifying READ verifying NOTIFY changed)
    Q_PROPERTY(bool deviceLimitOpen READ deviceLimitOpen NOTIFY changed)
    Q_PROPERTY(QString pendingEmail READ pendingEmail NOTIFY changed)
    Q_PROPERTY(QString pendingCode READ pendingCode NOTIFY changed)

public:
    explicit LoginController(QObject *parent = nullptr);
    explicit LoginController(AuthContext context, QObject *parent = nullptr);

    [[nodiscard]] bool verifying() const noexcept { return m_verifying; }
    [[nodiscard]] bool deviceLimitOpen() const noexcept { return m_deviceLimitOpen; }
    [[nodiscard]] QString pendingEmail() const { return m_pendingEmail.value_or(QString()); }
    [[nodiscard]] QString pendingCode() const { return m_pendingCode.value_or(QString()); }

    // The e-mail must match this whole, case-sensitive.
    [[nodiscard]] static bool isValidEmail(const QString &email);

    // Submitting the e-mail input: only before a code was sent and while nothing runs.
    Q_INVOKABLE void submitEmail();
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

protected:
    [[nodiscard]] std::optional<QString> refusal(const QString &email) const override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> requestCode(QString email) override;

private:
    [[nodiscard]] QCoro::Task<> runVerify(QString email, QString code);
    [[nodiscard]] QCoro::Task<bool> completeSignIn(QVariantMap data);
    AuthContext m_context;
    bool m_verifying = false;
    bool m_deviceLimitOpen = false;
    std::optional<QString> m_pendingEmail;
    std::optional<QString> m_pendingCode;
};

} // namespace velmoran
