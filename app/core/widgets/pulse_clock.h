#pragma once

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace velmoran {

// A slow repeating animation value for pulses and spinners, stepped by a plain timer at a chosen
// frame rate instead of at the display's. A fade over a second or more looks the same at a
// couple of dozen frames a second, and every frame not drawn is a whole-window redraw saved.
// It holds still while its window is hidden or minimised and carries on from there when shown.
// Not final: QML creates it through a derived wrapper.
class PulseClock : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // One way, in milliseconds.
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(int framesPerSecond READ framesPerSecond WRITE setFramesPerSecond NOTIFY
                   framesPerSecondChanged)
    // 0 to 1 and back when true; 0 to 1 and over again when false.
    Q_PROPERTY(bool reversing READ reversing WRITE setReversing NOTIFY reversingChanged)
    Q_PROPERTY(QEasingCurve easing READ easing WRITE setEasing NOTIFY easingChanged)
    // The smallest change of value worth a frame: a tick that moves it less is skipped, except
    // on reaching either end. Where an eased pulse changes slowly, frames come less often.
    Q_PROPERTY(qreal minimumStep READ minimumStep WRITE setMinimumStep NOTIFY minimumStepChanged)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)
    // Running and its window on screen: the timer is live.
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)

public:
    explicit PulseClock(QQuickItem *parent = nullptr);

    [[nodiscard]] bool running() const noexcept { return m_running; }
    void setRunning(bool running);
    [[nodiscard]] int duration() const noexcept { return m_duration; }
    void setDuration(int duration);
    [[nodiscard]] int framesPerSecond() const noexcept { return m_framesPerSecond; }
    void setFramesPerSecond(int framesPerSecond);
    [[nodiscard]] bool reversing() const noexcept { return m_reversing; }
    void setReversing(bool reversing);
    [[nodiscard]] QEasingCurve easing() const { return m_easing; }
    void setEasing(const QEasingCurve &easing);
    [[nodiscard]] qreal minimumStep() const noexcept { return m_minimumStep; }
    void setMinimumStep(qreal step);
    [[nodiscard]] qreal value() const noexcept { return m_value; }
    [[nodiscard]] bool ticking() const noexcept { return m_timer.isActive(); }

    // The value after `elapsed` ms of running: exposed for checks of the curve.
    [[nodiscard]] Q_INVOKABLE qreal valueAt(qint64 elapsed) const;

Q_SIGNALS:
    void runningChanged();
    void durationChanged();
    void framesPerSecondChanged();
    void reversingChanged();
    void easingChanged();
    void minimumStepChanged();
    void valueChanged();
    void tickingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    [[nodiscard]] bool onScreen() const;
    void watchWindow(QQuickWindow *window);
    void updateTicking();
    void tick();
    void setValue(qreal value);
    [[nodiscard]] bool worthAFrame(qreal value) const;

    bool m_running = false;
    int m_duration = 1000;
    int m_framesPerSecond = 30;
    bool m_reversing = true;
    QEasingCurve m_easing;
    qreal m_minimumStep = 0;
    qreal m_value = 0;
    qint64 m_elapsed = 0; // run time banked before the current stretch on screen
    QElapsedTimer m_since;
    QTimer m_timer;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
};

} // namespace velmoran
