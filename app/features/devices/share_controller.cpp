/*
 * Backs the share sheet. generateToken asks the backend for a share token, and runGenerate checks
 * the answer, keeps the token and its expiry, and starts a timer. Each tick recomputes the seconds
 * left from the context's clock. Every request takes a new generation, and close() bumps it as
 * well, so an answer arriving after closing or after a newer request is dropped. All state changes
 * are announced through the one changed() signal.
 */
#include "share_controller.h"

#include "backend_error.h"

#include "core/api/api_client.h"
#include "core/utils/iso_date_time.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcShare, "velmoran.share")
}

ShareController::ShareController(QObject *parent)
    : ShareController(DevicesContext::fromContainer(), parent) {}

ShareController::ShareController(DevicesContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {
    // The tick interval comes from the context's timings.
    m_ticker.setInterval(m_context.timings.shareTick);
    connect(&m_ticker, &QTimer::timeout, this, &ShareController::tick);
}

QString ShareController::linkFor(const QString &token) {
    return QStringLiteral("velmoran://join?token=") + token;
}

QString ShareController::formatCountdown(int seconds) {
    // Negative counts show as 0:00. For example, 125 gives 2 minutes and 05 seconds, so the text
    // reads Действителен 2:05.
    const int shown = std::max(0, seconds);
    return QStringLiteral("Действителен %1:%2")
        .arg(shown / 60)
        .arg(shown % 60, 2, 10, QLatin1Char('0'));
}

QString ShareController::messageFor(const std::optional<ApiFailure> &failure) {
    const QString generic = QStringLiteral("Ошибка генерации кода");
    if (!failure) {
        return generic;
    }
    const QString code = BackendError::text(*failure);
    // Only these two codes get their own text. Any other failure, an empty text included, falls
    // back to the generic message.
    if (code == QStringLiteral("SUBSCRIPTION_REQUIRED")) {
        return QStringLiteral("Доступно только на платном плане");
    }
    if (code.startsWith(QStringLiteral("DEVICE_LIMIT_REACHED"))) {
        return QStringLiteral("Достигнут лимит устройств");
    }
    return generic;
}

void ShareController::showCode() {
    m_mode = QStringLiteral("show");
    Q_EMIT changed();
    generateToken();
}

void ShareController::back() {
    m_ticker.stop();
    m_mode = QStringLiteral("choose");
    Q_EMIT changed();
}

void ShareController::close() {
    // Bumping the generation makes any request still in flight end without effect.
    ++m_generation;
    m_ticker.stop();
    Q_EMIT changed();
}

void ShareController::generateToken() {
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    auto generating = runGenerate(generation);
    Q_UNUSED(generating);
}

QCoro::Task<> ShareController::runGenerate(quint64 generation) {
    QPointer<ShareController> self(this);
    ApiClient *api = m_context.api;
    auto asking = api->generateShareToken();
    const ApiResult<QVariantMap> answer = co_await asking;
    if (!self || generation != m_generation) {
        co_return;
    }
    if (!answer.ok()) {
        fail(answer.failure());
        co_return;
    }
    const QVariant expiresText = answer->value(QStringLiteral("expiresAt"));
    // Expiry is parsed only from a string value; any other type counts as missing.
    const auto expiresAt = expiresText.typeId() == QMetaType::QString
                               ? parseIsoDateTime(expiresText.toString())
                               : std::nullopt;
    const QVariant token = answer->value(QStringLiteral("token"));
    // A code without a token would carry a link that no device can redeem.
    if (!expiresAt || token.typeId() != QMetaType::QString || token.toString().isEmpty()) {
        qCWarning(lcShare) << "share answer without a usable token or expiry";
        fail(std::nullopt);
        co_return;
    }
    m_token = token.toString();
    m_expiresAt = expiresAt;
    // The count is set at once, so the sheet shows the real value without waiting one tick.
    m_secondsLeft = int(std::max<qint64>(0, secondsUntilExpiry()));
    m_loading = false;
    Q_EMIT changed();
    startCountdown();
}

void ShareController::fail(const std::optional<ApiFailure> &failure) {
    if (failure) {
        qCInfo(lcShare).noquote() << "share token failed:" << failure->message;
    }
    m_error = messageFor(failure);
    m_loading = false;
    Q_EMIT changed();
}

qint64 ShareController::secondsUntilExpiry() const {
    if (!m_expiresAt) {
        return 0;
    }
    // Integer division truncates. For example, 1999 ms left gives 1 and -500 ms gives 0; callers
    // clamp at zero anyway.
    return m_context.now().msecsTo(*m_expiresAt) / 1000; // truncated toward zero
}

void ShareController::startCountdown() {
    // Stopping first restarts the interval from now when a new token replaces a running countdown.
    m_ticker.stop();
    m_ticker.start();
    Q_EMIT changed();
}

void ShareController::tick() {
    const qint64 left = secondsUntilExpiry();
    m_secondsLeft = int(std::max<qint64>(0, left));
    // The timer stops once less than a second remains, which leaves expired() true and counting()
    // false.
    if (left < 1) {
        m_ticker.stop();
    }
    Q_EMIT changed();
}

} // namespace velmoran
