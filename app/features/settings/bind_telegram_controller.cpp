/*
 * Runs the binding flow as a coroutine. initAndLaunch starts run, which marks preparing and awaits
 * a bind token. It then either shows the failure text or opens the browser with the token's
 * address. setState updates both properties together and emits changed.
 */
#include "bind_telegram_controller.h"

#include "core/api/api_client.h"
#include "features/auth/failure_text.h"

#include <QPointer>
#include <QUrl>

namespace velmoran {

BindTelegramController::BindTelegramController(QObject *parent)
    : BindTelegramController(SettingsContext::fromContainer(), parent) {}

BindTelegramController::BindTelegramController(SettingsContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {}

void BindTelegramController::setState(bool preparing, QString error) {
    m_preparing = preparing;
    m_error = std::move(error);
    Q_EMIT changed();
}

void BindTelegramController::initAndLaunch() {
    auto running = run();
    Q_UNUSED(running);
}

QCoro::Task<> BindTelegramController::run() {
    QPointer<BindTelegramController> self(this);
    setState(true, QString());
    auto asking = m_context.api->getTelegramBindToken();
    const ApiResult<QString> token = co_await asking;
    // The controller may have been destroyed while the request was pending, and then nothing below
    // may touch it.
    if (!self) {
        co_return;
    }
    if (!token.ok()) {
        setState(false, QStringLiteral("Ошибка: ") + FailureText::describe(token.failure()));
        co_return;
    }
    auto launching = launchOAuth(token.value());
    co_await launching;
}

QCoro::Task<> BindTelegramController::launchOAuth(QString token) {
    setState(true, QString());
    const bool opened = m_context.openUrl(QUrl(m_context.telegram.address(token, false)));
    // preparing ends either way; only a failed open leaves an error.
    setState(false, opened ? QString() : QStringLiteral("Не удалось открыть браузер"));
    co_return;
}

} // namespace velmoran
