#pragma once

#include "auth_context.h"
#include "email_code_form.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

namespace velmoran {

// Attaches an e-mail address to the signed-in account by a one-time code, then reloads the
// session so the profile shows it.
// Not final: QML creates it through a derived wrapper.
class BindEmailController : public EmailCodeForm {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit BindEmailController(QObject *parent = nullptr);
    explicit BindEmailController(AuthContext context, QObject *parent = nullptr);

    // The main button: sends a code or checks it, only while nothing runs.
    Q_INVOKABLE void mainAction();
    // Submitting the code input, only while nothing runs.
    Q_INVOKABLE void submitCode();
    Q_INVOKABLE void verifyCode();

Q_SIGNALS:
    // The address is bound and the session reloaded.
    void bound();

protected:
    [[nodiscard]] std::optional<QString> refusal(const QString &email) const override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> requestCode(QString email) override;

private:
    [[nodiscard]] QCoro::Task<> runVerify(QString email, QString code);

    AuthContext m_context;
};

} // namespace velmoran
