// The stand-in backend's answer delay: what --delay-ms takes, that every kind of answer waits,
// and that requests in flight together wait side by side rather than one after another.

#include "backend_fixture.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace velmoran::tests;

namespace {

using Clock = std::chrono::steady_clock;

// The answer delay the shared backend is started with. Every timing check compares against it:
// answers must take at least 400 ms, land within 200 ms of each other, and finish within 800 ms in
// all.
constexpr int delayMs = 400;

// Timing of one request. status is the HTTP status returned; sent and answered are steady-clock
// readings taken just before and just after the blocking request call in its own thread.
struct Timed final {
    int status = 0;
    Clock::time_point sent;
    Clock::time_point answered;
};

// Whole milliseconds from one reading to the next. duration_cast truncates, so 399.9 ms counts as
// 399, and a check demanding at least delayMs cannot pass by rounding up.
qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

class TestBackendDelay final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One delayed backend serves every answersWait row; value starts throwaway processes of its
    // own instead.
    void initTestCase()
    {
        QVERIFY(m_backend.start({QStringLiteral("--delay-ms"), QString::number(delayMs)}));
    }

    // The rows mark the bounds: 600000 is accepted and 600001 refused. Anything other than plain
    // digits is refused too: a sign, a unit, a fraction, a blank, an empty string or a number too
    // large for an int.
    void value_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("the largest") << "600000" << true;
        QTest::newRow("past the largest") << "600001" << false;
        QTest::newRow("negative") << "-1" << false;
        QTest::newRow("with a plus sign") << "+40" << false;
        QTest::newRow("with a unit") << "40ms" << false;
        QTest::newRow("fraction") << "1.5" << false;
        QTest::newRow("leading blank") << " 40" << false;
        QTest::newRow("word") << "forty" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("past the integer range") << "99999999999" << false;
    }

    // A separate backend for each row, so a refused start leaves the shared one untouched. On
    // refusal the log must name the exact bad value and also print the usage text.
    void value()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        BackendProcess backend;
        QCOMPARE(backend.start({QStringLiteral("--delay-ms"), value}), accepted);
        if (!accepted) {
            QVERIFY2(backend.log().contains(QStringLiteral("bad value for --delay-ms: ") + value),
                     qPrintable(backend.log()));
            QVERIFY(backend.log().contains(QStringLiteral("usage:")));
        }
    }

    // together is how many threads send the same request at once. The 413 row sends a 70 KiB body
    // so that it is refused before routing, and that refusal must wait as well.
    void answersWait_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("together");
        const QByteArray none;
        QTest::newRow("one answer") << "GET" << "/api/servers" << none << 200 << 1;
        QTest::newRow("an unknown path") << "GET" << "/api/nothing" << none << 404 << 1;
        QTest::newRow("refused before routing: oversized body")
            << "POST" << "/api/auth/send-code" << QByteArray(70 * 1024, ' ') << 413 << 1;
        QTest::newRow("two at once") << "GET" << "/api/servers" << none << 200 << 2;
        QTest::newRow("six at once") << "GET" << "/api/subscription/plans" << none << 200 << 6;
    }

    void answersWait()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, together);

        // One slot per thread, sized before any thread starts, so each thread writes only its own
        // element and the vector is never resized while they run.
        std::vector<Timed> timed(std::size_t(together), Timed{});
        std::atomic<int> ready = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < together; ++i) {
            threads.emplace_back([&, i] {
                // Each thread counts itself in and spins until all have arrived, so the requests
                // leave as close together as possible; with together = 1 it passes at once.
                ++ready;
                while (ready.load() < together)
                    std::this_thread::yield();
                Timed &mine = timed[std::size_t(i)];
                mine.sent = Clock::now();
                mine.status = m_backend.request(method.toStdString(), path.toStdString(),
                                                body.toStdString()).status;
                mine.answered = Clock::now();
            });
        }
        for (std::thread &thread : threads)
            thread.join();

        // Every answer, whatever its status, must arrive no sooner than the delay after its own
        // request left.
        for (const Timed &one : timed) {
            QCOMPARE(one.status, status);
            QVERIFY2(msBetween(one.sent, one.answered) >= delayMs,
                     qPrintable(QString::number(msBetween(one.sent, one.answered))));
        }
        // One after another, the answers would come a whole delay apart; side by side, they come
        // within a fraction of it.
        const auto [first, last] = std::minmax_element(
            timed.begin(), timed.end(),
            [](const Timed &a, const Timed &b) { return a.answered < b.answered; });
        // Served one after another, six answers would land about 400 ms apart. Here the earliest
        // and the latest must be under 200 ms apart.
        QVERIFY2(msBetween(first->answered, last->answered) < delayMs / 2,
                 qPrintable(QStringLiteral("answers %1 ms apart").arg(msBetween(first->answered, last->answered))));
        // The span from thread 0's send to the last answer must stay under 800 ms; two requests
        // served in turn would already need that long.
        QVERIFY2(msBetween(timed.front().sent, last->answered) < 2 * delayMs,
                 qPrintable(QStringLiteral("%1 ms in all").arg(msBetween(timed.front().sent, last->answered))));
    }

private:
    // Started once in initTestCase and shared by every answersWait row.
    BackendProcess m_backend;
};

QTEST_GUILESS_MAIN(TestBackendDelay)
#include "test_backend_delay.moc"
