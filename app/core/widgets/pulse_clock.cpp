/*
 * Drives a repeating 0-to-1 value from a QTimer firing framesPerSecond times a second, computing
 * each sample from accumulated run time through the easing curve rather than counting ticks. Run
 * time is banked in m_elapsed whenever the timer stops and measured by m_since while it runs, so a
 * hidden or minimised window pauses the pulse and it resumes from the same point. updateTicking
 * alone starts or stops the timer, on running changes and window visibility changes; tick passes
 * samples through worthAFrame so that tiny changes cause no redraw.
 */
#include "core/widgets/pulse_clock.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace velmoran {

PulseClock::PulseClock(QQuickItem *parent) : QQuickItem(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    // Integer division: 30 fps gives 33 ms, and the clamp to 120 keeps the interval at 8 ms or
    // more.
    m_timer.setInterval(1000 / m_framesPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &PulseClock::tick);
}

void PulseClock::setRunning(bool running) {
    if (m_running == running) {
        return;
    }
    m_running = running;
    // Any change of running restarts the curve from zero, so both starting and stopping put value
    // back at its first point.
    m_elapsed = 0;
    m_since.start();
    setValue(valueAt(0));
    updateTicking();
    Q_EMIT runningChanged();
}

void PulseClock::setDuration(int duration) {
    // Keeping duration at least 1 stops valueAt from dividing or taking a remainder by zero.
    duration = std::max(1, duration);
    if (m_duration == duration) {
        return;
    }
    m_duration = duration;
    Q_EMIT durationChanged();
}

void PulseClock::setFramesPerSecond(int framesPerSecond) {
    framesPerSecond = std::clamp(framesPerSecond, 1, 120);
    if (m_framesPerSecond == framesPerSecond) {
        return;
    }
    m_framesPerSecond = framesPerSecond;
    m_timer.setInterval(1000 / framesPerSecond);
    Q_EMIT framesPerSecondChanged();
}

void PulseClock::setReversing(bool reversing) {
    if (m_reversing == reversing) {
        return;
    }
    m_reversing = reversing;
    Q_EMIT reversingChanged();
}

void PulseClock::setEasing(const QEasingCurve &easing) {
    if (m_easing == easing) {
        return;
    }
    m_easing = easing;
    Q_EMIT easingChanged();
}

void PulseClock::setMinimumStep(qreal step) {
    step = std::clamp(step, qreal(0), qreal(0.5));
    if (m_minimumStep == step) {
        return;
    }
    m_minimumStep = step;
    Q_EMIT minimumStepChanged();
}

qreal PulseClock::valueAt(qint64 elapsed) const {
    const qint64 cycle = m_reversing ? 2 * qint64(m_duration) : m_duration;
    // With duration 1000 and reversing, elapsed 1300 lies in a 2000 ms cycle, giving progress 1.3,
    // folded back to 0.7; without reversing it is simply 0.3.
    qreal progress = qreal(elapsed % cycle) / m_duration;
    if (progress > 1) {
        progress = 2 - progress;
    }
    return m_easing.valueForProgress(progress);
}

void PulseClock::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem::itemChange(change, data);
    // The new window, or null when the item leaves its window, comes with the scene change.
    if (change == ItemSceneChange) {
        watchWindow(data.window);
    }
}

void PulseClock::watchWindow(QQuickWindow *window) {
    if (m_window == window) {
        return;
    }
    // The old window's visibility connection is dropped first, so only the current window can
    // toggle the timer.
    disconnect(m_visibility);
    m_window = window;
    if (window != nullptr) {
        m_visibility = connect(window, &QWindow::visibilityChanged, this, &PulseClock::updateTicking);
    }
    updateTicking();
}

bool PulseClock::onScreen() const {
    // No window, or one already destroyed, which clears the QPointer, counts as off screen.
    if (m_window == nullptr) {
        return false;
    }
    const QWindow::Visibility visibility = m_window->visibility();
    return m_window->isVisible() && visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

void PulseClock::updateTicking() {
    const bool wanted = m_running && onScreen();
    if (wanted == m_timer.isActive()) {
        return;
    }
    if (wanted) {
        // m_since restarts so the time spent hidden is not counted.
        m_since.start();
        m_timer.start();
    } else {
        // When setRunning(false) stops the timer, m_running is already false and nothing is
        // banked; the run time was reset anyway.
        if (m_running) {
            m_elapsed += m_since.elapsed();
        }
        m_timer.stop();
    }
    Q_EMIT tickingChanged();
}

void PulseClock::tick() {
    const qreal value = valueAt(m_elapsed + m_since.elapsed());
    if (worthAFrame(value)) {
        setValue(value);
    }
}

bool PulseClock::worthAFrame(qreal value) const {
    if (std::abs(value - m_value) >= m_minimumStep) {
        return true;
    }
    // The ends themselves are always shown, once.
    constexpr qreal nearEnd = 0.01;
    // With minimumStep 0.1, m_value 0.05 and a sample of 0.005, the step is too small but the low
    // end is shown; the next tick finds m_value at or below 0.01, so the end is not repeated.
    const bool atLow = value <= nearEnd && m_value > nearEnd;
    const bool atHigh = value >= 1 - nearEnd && m_value < 1 - nearEnd;
    return atLow || atHigh;
}

void PulseClock::setValue(qreal value) {
    // Adding 1 to both sides avoids qFuzzyCompare's failure near zero, where it treats tiny values
    // as different.
    if (qFuzzyCompare(m_value + 1, value + 1)) {
        return;
    }
    m_value = value;
    Q_EMIT valueChanged();
}

} // namespace velmoran
