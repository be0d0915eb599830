#include "core/widgets/pulse_clock.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using velmoran::PulseClock;

namespace {

constexpr int duration = 300;
constexpr int framesPerSecond = 50;
constexpr int runMs = 1300; // two whole cycles and a bit

struct Run final {
    std::vector<qreal> values;
};

Run runClock(qreal minimumStep, bool shown) {
    QQuickWindow window;
    window.resize(40, 40);
    PulseClock clock;
    clock.setParentItem(window.contentItem());
    clock.setDuration(duration);
    clock.setFramesPerSecond(framesPerSecond);
    clock.setEasing(QEasingCurve(QEasingCurve::InOutQuad));
    clock.setMinimumStep(minimumStep);
    if (shown) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return {};
        }
    }
    Run run;
    QObject::connect(&clock, &PulseClock::valueChanged, &clock,
                     [&] { run.values.push_back(clock.value()); });
    clock.setRunning(true);
    QTest::qWait(runMs);
    clock.setRunning(false);
    return run;
}

} // namespace

class TestPulseClock final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frames_data() {
        QTest::addColumn<qreal>("minimumStep");
        QTest::newRow("every tick") << 0.0;
        QTest::newRow("steps of a tenth") << 0.1;
        QTest::newRow("steps of a fifth") << 0.2;
    }

    // Skipped ticks never skip an end of the pulse, and every other frame moves by at least
    // the threshold.
    void frames() {
        QFETCH(qreal, minimumStep);
        const Run run = runClock(minimumStep, true);
        const int ticks = runMs * framesPerSecond / 1000;
        QVERIFY2(run.values.size() > 4, "the clock hardly ran");
        QVERIFY(*std::max_element(run.values.begin(), run.values.end()) >= 0.99);
        QVERIFY(*std::min_element(run.values.begin(), run.values.end()) <= 0.01);
        for (size_t i = 1; i < run.values.size(); ++i) {
            const qreal step = std::abs(run.values[i] - run.values[i - 1]);
            const bool end = run.values[i] <= 0.01 || run.values[i] >= 0.99;
            QVERIFY2(end || step >= minimumStep, qPrintable(QString::number(step)));
        }
        // A flat stretch near each turn is where frames are saved.
        const int expectedAtMost = minimumStep == 0 ? ticks : int(ticks * 0.8);
        QVERIFY2(int(run.values.size()) <= expectedAtMost,
                 qPrintable(QStringLiteral("%1 frames of %2 ticks").arg(run.values.size()).arg(ticks)));
    }

    void holdsStillOffScreen() {
        const Run run = runClock(0.0, false);
        // Starting sets the first value once at most; a hidden window gets no ticks.
        QVERIFY(run.values.size() <= 1);
    }
};

QTEST_MAIN(TestPulseClock)
#include "test_pulse_clock.moc"
