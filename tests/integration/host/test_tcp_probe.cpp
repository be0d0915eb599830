// "ping" over the bridge against real loopback endpoints.
#include "host_fixture.h"

#include "loopback_listener.h"
#include "tcp_probe.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;
using Kind = LoopbackListener::Kind;

// Registers Kind as a metatype so that QTest can keep it in the "kind" column of ping_data.
Q_DECLARE_METATYPE(velmoran::testing::LoopbackListener::Kind)

namespace {

QVariantMap pingArguments(const QVariant &host, const QVariant &port, const QVariant &timeout) {
    QVariantMap arguments;
    if (host.isValid()) {
        arguments.insert("host", host);
    }
    if (port.isValid()) {
        arguments.insert("port", port);
    }
    if (timeout.isValid()) {
        arguments.insert("timeout", timeout);
    }
    return arguments;
}

} // namespace

class TestTcpProbe final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // XDG data and config are pointed into the temporary directory before the host is launched, so
    // it never touches the user's own files. One host serves every test function in this class.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        m_host = std::make_unique<LaunchedHost>();
        QVERIFY(m_host->waitUntilReady());
    }

    // Ends the shared host when the run ends, while the temporary directory still exists.
    void cleanupTestCase() { m_host.reset(); }

    // Each row: where the probe goes, what it answers, and how long it may take at most.
    void ping_data() {
        // kind decides how the listener behaves. usePort decides whether the listener's port is
        // sent. reachable expects a non-negative answer. minMs and maxMs bound the wall time of
        // the whole call.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QVariant>("host");
        QTest::addColumn<bool>("usePort");
        QTest::addColumn<QVariant>("timeout");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("open port") << Kind::Accepting << QVariant("127.0.0.1") << true
                                   << QVariant(3000) << true << 0 << 1000;
        QTest::newRow("closed port: refused at once") << Kind::Refusing << QVariant("127.0.0.1")
                                                      << true << QVariant(3000) << false << 0
                                                      << 1000;
        // A FullQueue listener never completes the connection, so the probe must wait out the 300
        // ms time-out. 295 leaves room for timer granularity.
        QTest::newRow("no answer: after the time-out") << Kind::FullQueue << QVariant("127.0.0.1")
                                                       << true << QVariant(300) << false << 295
                                                       << 1000;
        // The invalid timeout leaves the key out, so the 3000 ms default must apply. The 2990
        // lower bound shows the probe waited for it.
        QTest::newRow("no answer, no time-out given: 3000 ms")
            << Kind::FullQueue << QVariant("127.0.0.1") << true << QVariant() << false << 2990
            << 4500;
        // A double time-out counts as missing, not as 0.3 or 300 ms. The 2990 lower bound tells
        // these cases apart.
        QTest::newRow("mistyped time-out: 3000 ms") << Kind::FullQueue << QVariant("127.0.0.1")
                                                    << true << QVariant(0.3) << false << 2990
                                                    << 4500;
        // The listener accepts, yet a host name gives -1 well under a second, so no name lookup
        // happens.
        QTest::newRow("host name: not resolved") << Kind::Accepting << QVariant("localhost")
                                                 << true << QVariant(3000) << false << 0 << 1000;
        // A host sent as an int rather than text also gives -1 at once.
        QTest::newRow("host of another type") << Kind::Accepting << QVariant(2130706433) << true
                                              << QVariant(3000) << false << 0 << 1000;
    }

    void ping() {
        QFETCH(Kind, kind);
        QFETCH(QVariant, host);
        QFETCH(bool, usePort);
        QFETCH(QVariant, timeout);
        QFETCH(bool, reachable);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        // Each row gets its own listener on its own port. That port is sent as an int when usePort
        // is set.
        LoopbackListener listener(kind);
        QVERIFY(listener.isValid());
        QElapsedTimer clock;
        clock.start();
        // The clock covers the whole round trip over the bridge. That is why the reported
        // milliseconds can be checked against it.
        const MethodResult reply = m_host->call(
            "ping", pingArguments(host, usePort ? QVariant(int(listener.port())) : QVariant(), timeout));
        const qint64 elapsed = clock.elapsed();
        // Unreachable is still a successful call whose value is -1, not an error reply.
        QVERIFY(reply.isSuccess());
        QVERIFY(reply.value().canConvert<int>());
        if (reachable) {
            QVERIFY(reply.value().toInt() >= 0);
            // The answer is the probe's own measured time, so it can never exceed the outer
            // elapsed time.
            QVERIFY(reply.value().toInt() <= elapsed);
        } else {
            QCOMPARE(reply.value().toInt(), -1);
        }
        // On failure, the message carries the measured elapsed time.
        QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    }

    // Missing or mistyped "port" means 443.
    void defaultPortIs443_data() {
        QTest::addColumn<QVariant>("port");
        QTest::newRow("missing") << QVariant();
        // Text and floating-point ports are not converted. 443 is used instead, and only the
        // listener on 443 can answer.
        QTest::newRow("text") << QVariant("8080");
        QTest::newRow("floating point") << QVariant(8080.0);
    }

    void defaultPortIs443() {
        QFETCH(QVariant, port);
        // Binding 443 usually needs privileges, so the test skips where the bind fails.
        LoopbackListener listener(Kind::Accepting, 443);
        if (!listener.isValid()) {
            QSKIP("port 443 cannot be bound here");
        }
        const MethodResult reply = m_host->call("ping", pingArguments("127.0.0.1", port, 1000));
        // A non-negative answer shows the probe connected, which it can only do at the default
        // 443.
        QVERIFY(reply.value().toInt() >= 0);
    }

    // Not a map: the empty host at 443 with 3000 ms, which is no address: -1 at once, no error.
    void argumentThatIsNoMap_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::newRow("none") << QVariant();
        QTest::newRow("text") << QVariant("127.0.0.1");
        QTest::newRow("list") << QVariant(QVariantList{"127.0.0.1", 443});
    }

    void argumentThatIsNoMap() {
        QFETCH(QVariant, arguments);
        LoopbackListener onLocal443(Kind::Accepting, 443); // the all-zero address would reach it
        QElapsedTimer clock;
        clock.start();
        // The raw QVariant is sent as the whole argument, bypassing pingArguments.
        const MethodResult reply = m_host->call("ping", arguments);
        QVERIFY(reply.isSuccess());
        QCOMPARE(reply.value().toInt(), -1);
        QVERIFY(clock.elapsed() < 1000);
        // The parsed request is checked directly, so the defaults are seen as values and not only
        // through the -1 outcome.
        const TcpProbe::Request request = TcpProbe::Request::fromArguments(arguments);
        QCOMPARE(request.host, QString());
        QCOMPARE(request.port, 443);
        QCOMPARE(request.timeoutMs, 3000);
    }

    void portOutOfRange() {
        LoopbackListener listener(Kind::Accepting);
        // The port is pushed past the 16-bit range by exactly 65536. For a listener on 40000 this
        // sends 105536, which would wrap back to 40000 and reach the listener. A -1 answer shows
        // the value is rejected instead of truncated.
        QCOMPARE(m_host->call("ping", pingArguments("127.0.0.1", 65536 + listener.port(), 1000))
                     .value()
                     .toInt(),
                 -1);
    }

    // Many probes at once end together near the time-out, each answered on the main thread,
    // without a thread per probe.
    void manyAtOnce() {
        LoopbackListener silent(Kind::FullQueue);
        LoopbackListener open(Kind::Accepting);
        // The probe runs in this process, not over the bridge, so its callbacks and threads can be
        // observed here.
        TcpProbe probe;
        const int threadsBefore = threadCount();
        int answered = 0;
        int unreachable = 0;
        int offMain = 0;
        QElapsedTimer clock;
        clock.start();
        // Even i targets the silent listener and odd i the open one, so 200 probes should end
        // unreachable.
        for (int i = 0; i < 400; ++i) {
            const quint16 port = i % 2 == 0 ? silent.port() : open.port();
            probe.ping({QStringLiteral("127.0.0.1"), port, 300}, [&](qint64 ms) {
                ++answered;
                unreachable += ms < 0 ? 1 : 0;
                offMain += QThread::currentThread() != qApp->thread() ? 1 : 0;
            });
        }
        // All 400 probes may add only one thread in total.
        QCOMPARE(threadCount() - threadsBefore, 1);
        // The QTRY macro runs the event loop, which lets callbacks queued to the main thread
        // arrive.
        QTRY_COMPARE_WITH_TIMEOUT(answered, 400, 3000);
        // Every probe ends near the 300 ms time-out. Under 600 ms shows they ran side by side; one
        // after another, 200 silent probes would take a minute.
        QVERIFY2(clock.elapsed() < 600, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(unreachable, 200);
        QCOMPARE(offMain, 0);
    }

private:
    // Returns the count from the "Threads:" line of /proc/self/status; mid(8) skips that
    // eight-character label. Gives -1 if the file cannot be read or has no such line.
    static int threadCount() {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:")) {
                return line.mid(8).trimmed().toInt();
            }
        }
        return -1;
    }

    // Declared before m_host, so by member order the directory is destroyed after the host.
    QTemporaryDir m_home;
    std::unique_ptr<LaunchedHost> m_host;
};

QTEST_MAIN(TestTcpProbe)
#include "test_tcp_probe.moc"
