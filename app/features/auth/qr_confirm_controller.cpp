/*
 * Confirms a QR sign-in session on the signed-in device, but only after its holder approves.
 * setToken resets all state for a new token and raises a generation count. confirm moves from
 * awaiting approval to loading and starts runConfirm without waiting for it. When the answer
 * arrives, runConfirm checks that the object still exists and that the generation still matches
 * before it writes the result. accept turns a successful answer into the device message and an
 * optional subscription line.
 */
#include "qr_confirm_controller.h"

#include "failure_text.h"

#include "core/api/api_client.h"

#include <QPointer>

namespace velmoran {

QrConfirmController::QrConfirmController(QObject *parent)
    : QrConfirmController(AuthContext::fromContainer(), parent) {}

QrConfirmController::QrConfirmController(AuthContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {}

void QrConfirmController::setToken(const QString &token) {
    if (token == m_token) {
        return;
    }
    // Another link opens the same screen: the question is asked again for the new code.
    ++m_generation;
    m_token = token;
    m_awaitingApproval = true;
    m_loading = false;
    m_confirmed = false;
    m_message.clear();
    m_subscriptionLine.clear();
    m_error.clear();
    Q_EMIT tokenChanged();
    Q_EMIT changed();
}

void QrConfirmController::confirm() {
    if (!m_awaitingApproval) {
        return;
    }
    m_awaitingApproval = false;
    m_loading = true;
    m_confirmed = false;
    m_error.clear();
    Q_EMIT changed();
    // The task is not awaited. The token and generation are passed by value, so a later setToken
    // makes this answer stale instead of having it applied to the new token.
    auto confirming = runConfirm(m_token, m_generation);
    Q_UNUSED(confirming);
}

QCoro::Task<> QrConfirmController::runConfirm(QString token, quint64 generation) {
    QPointer<QrConfirmController> self(this);
    ApiClient *api = m_context.api;
    auto confirming = api->confirmQr(token);
    const ApiResult<QVariantMap> answer = co_await confirming;
    // The QPointer catches destruction during the request, and the generation check drops answers
    // about a replaced token. For example, confirm runs at generation 3, setToken then raises it
    // to 4, and the reply is ignored.
    if (!self || generation != m_generation) {
        co_return;
    }
    if (answer.ok()) {
        accept(*answer);
    } else if (answer.failure().kind == ApiFailureKind::BadAnswer) {
        const QString code = FailureText::errorCode(answer.failure());
        m_error = code.isEmpty() ? QStringLiteral("Ошибка подтверждения") : code;
    } else {
        m_error = FailureText::describe(answer.failure());
    }
    m_loading = false;
    Q_EMIT changed();
}

void QrConfirmController::accept(const QVariantMap &result) {
    const QString deviceName = result.value(QStringLiteral("deviceName")).toString();
    m_message = (deviceName.isEmpty() ? QStringLiteral("Устройство") : deviceName) +
                QStringLiteral(" получило доступ к вашему аккаунту.");
    const QVariant subscription = result.value(QStringLiteral("subscription"));
    m_subscriptionLine.clear();
    // Only a map-typed subscription yields a line; any other value leaves it empty.
    if (subscription.typeId() == QMetaType::QVariantMap) {
        const QVariantMap plan = subscription.toMap();
        m_subscriptionLine = QStringLiteral("Подписка: %1 · %2 дн.")
                                 .arg(plan.value(QStringLiteral("planName")).toString(),
                                      plan.value(QStringLiteral("daysLeft")).toString());
    }
    m_confirmed = true;
}

} // namespace velmoran
