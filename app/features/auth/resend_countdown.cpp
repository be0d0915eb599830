/*
 * Counts the resend wait down from fullSeconds, one step per timer tick, and builds the button
 * label from the seconds left.
 */
#include "resend_countdown.h"

namespace velmoran {

ResendCountdown::ResendCountdown(std::chrono::milliseconds tick, QObject *parent) : QObject(parent) {
    m_timer.setInterval(tick);
    connect(&m_timer, &QTimer::timeout, this, &ResendCountdown::tick);
}

QString ResendCountdown::label() const {
    if (m_seconds >= 1) {
        return QStringLiteral("Повторить через %1с").arg(m_seconds);
    }
    return QStringLiteral("Отправить снова");
}

void ResendCountdown::start() {
    // Stopping first restarts the tick phase, so the first step comes a full interval after start.
    m_timer.stop();
    m_seconds = fullSeconds;
    m_timer.start();
    Q_EMIT changed();
}

void ResendCountdown::reset() {
    m_timer.stop();
    m_seconds = 0;
    Q_EMIT changed();
}

void ResendCountdown::tick() {
    // The timer runs one tick past zero. From 1, a tick shows 0 and the next one stops the timer,
    // so running() stays true for one more interval.
    if (m_seconds < 1) {
        m_timer.stop();
        return;
    }
    --m_seconds;
    Q_EMIT changed();
}

} // namespace velmoran
