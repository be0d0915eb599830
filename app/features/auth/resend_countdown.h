#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace velmoran {

// The wait before another code may be requested: 30 down to 0, one step per tick. Owned by a
// screen's controller, so it stops with the screen.
class ResendCountdown final : public QObject {
    Q_OBJECT

public:
    static constexpr int fullSeconds = 30;

    explicit ResendCountdown(std::chrono::milliseconds tick, QObject *parent = nullptr);

    [[nodiscard]] int seconds() const noexcept { return m_seconds; }
    [[nodiscard]] bool running() const { return m_timer.isActive(); }
    // "Повторить через 30с" while seconds remain, then "Отправить снова".
    [[nodiscard]] QString label() const;

    // Restarts from the full wait.
    void start();
    // Stops and offers a new code at once.
    void reset();

Q_SIGNALS:
    void changed();

private:
    void tick();

    QTimer m_timer;
    int m_seconds = 0;
};

} // namespace velmoran
