#pragma once

#include "auth_context.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

namespace velmoran {

// Registration: requires consent, then leaves all account work to the session.
// Not final: QML creates it through a derived wrapper.
class RegisterController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit RegisterController(QObject *parent = nullptr);
    explicit RegisterController(AuthContext context, QObject *parent = nullptr);

    // "Зарегистрироваться". The name and the e-mail are trimmed; the password is sent as typed.
    Q_INVOKABLE void submit(const QString &name, const QString &email, const QString &password,
                            bool consent);

Q_SIGNALS:
    // Nothing was sent: the user has not accepted the documents.
    void consentMissing();
    // The account exists and is signed in on this device.
    void registered();

private:
    [[nodiscard]] QCoro::Task<> runRegister(QString email, QString password, QString name);

    AuthContext m_context;
};

} // namespace velmoran
