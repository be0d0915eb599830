/*
 * Handles the registration form. submit refuses when consent is missing; otherwise it starts
 * runRegister without waiting. runRegister passes the trimmed fields to the session's
 * registerAccount and emits registered only on success, and only while the controller still
 * exists.
 */
#include "register_controller.h"

#include "core/services/auth_notifier.h"

#include <QPointer>

namespace velmoran {

RegisterController::RegisterController(QObject *parent)
    : RegisterController(AuthContext::fromContainer(), parent) {}

RegisterController::RegisterController(AuthContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {}

void RegisterController::submit(const QString &name, const QString &email,
                                const QString &password, bool consent) {
    if (!consent) {
        Q_EMIT consentMissing();
        return;
    }
    // The arguments are reordered from submit's name-first order to e-mail, password, name.
    auto registering = runRegister(email.trimmed(), password, name.trimmed());
    Q_UNUSED(registering);
}

QCoro::Task<> RegisterController::runRegister(QString email, QString password, QString name) {
    QPointer<RegisterController> self(this);
    AuthNotifier *auth = m_context.auth;
    auto registering = auth->registerAccount(email, password, name);
    const bool done = co_await registering;
    // A failure emits nothing here. The QPointer keeps a destroyed controller from emitting.
    if (done && self) {
        Q_EMIT registered();
    }
}

} // namespace velmoran
