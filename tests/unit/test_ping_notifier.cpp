/*
 * Drives PingNotifier against a fake VPN host joined to it by a linked pair of messengers. The
 * tests check what a sweep writes to the latency table, which servers get probed and with what
 * arguments, and that probes overlap. They also check how the measuring flag and the gap between
 * sweep starts turn extra sweeps away, how repeated periodic calls share one period, and how the
 * best server is picked. Each test builds a fresh PingRig, sets the host's canned answers or
 * delay, runs a sweep to the end and reads the table or the host's call log.
 */
#include "await_task.h"
#include "connection_rig.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;
using std::chrono::milliseconds;

namespace {

// A ping notifier and the fake host on the other end of the bridge.
struct PingRig {
    // Members are built in declaration order, so both messengers exist before the channel and the
    // host; the comma expression links the two ends first and only then hands hostEnd to
    // FakeVpnHost.
    explicit PingRig(Timings timings = ConnectionRig::shortTimings())
        : channel("com.velmoran/vpn", &appEnd),
          host((BinaryMessenger::link(appEnd, hostEnd), hostEnd)), ping(channel, timings) {}

    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    MethodChannel channel;
    FakeVpnHost host;
    PingNotifier ping;
};

// Blocks, running the event loop, until one measurement pass over the list has finished, so the
// table can be read right after without waiting.
void sweep(PingNotifier &ping, const QList<Server> &servers) {
    QCoro::waitFor(ping.measureOnce(servers));
}

} // namespace

class TestPingNotifier final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sweepFillsTheTable() {
        PingRig rig;
        rig.host.pingAnswers = {{"127.0.0.1", 40}, {"127.0.0.2", 0}, {"127.0.0.3", -1}};
        const QList<Server> servers{
            server("fast", "DE", "127.0.0.1", 8443), server("instant", "NL", "127.0.0.2"),
            server("down", "FI", "127.0.0.3"), server("hy2", "DE", "127.0.0.4", 443, "hysteria2"),
            server("noip", "DE", "")};
        sweep(rig.ping, servers);
        const PingNotifier::Table &table = rig.ping.table();
        QCOMPARE(table.value("fast"), std::optional<qint64>(40));
        QCOMPARE(table.value("instant"), std::optional<qint64>(0)); // zero is a latency
        // A failed or unprobed server keeps an entry with an empty value, while a server without
        // an address gets no entry at all.
        QVERIFY(table.contains("down") && !table.value("down"));
        QVERIFY(table.contains("hy2") && !table.value("hy2"));
        QVERIFY(!table.contains("noip"));
        // Hysteria2 and address-less servers are never probed; the others get exactly the
        // host, the port (443 when the server has none) and the time limit.
        const auto pings = rig.host.callsOf("ping");
        QCOMPARE(pings.size(), 3);
        const QVariantMap first = pings.at(0).arguments.toMap();
        QCOMPARE(first.keys(), (QStringList{"host", "port", "timeout"}));
        QCOMPARE(first.value("host").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(first.value("port").toInt(), 8443);
        QCOMPARE(first.value("timeout").toInt(), 300);
        QCOMPARE(pings.at(1).arguments.toMap().value("port").toInt(), 443);
        // latencies() gives the same table as variants, with a null variant where the table holds
        // an empty value.
        QCOMPARE(rig.ping.latencies().value("fast").toInt(), 40);
        QVERIFY(rig.ping.latencies().value("down").isNull());
    }

    void probesRunTogether() {
        PingRig rig;
        rig.host.pingDelayMs = 150;
        QList<Server> servers;
        for (int i = 0; i < 200; ++i) {
            servers.append(server(QString::number(i), "DE", QStringLiteral("127.0.1.%1").arg(i)));
        }
        QElapsedTimer clock;
        clock.start();
        sweep(rig.ping, servers);
        // Run one after another, the probes would take 200 × 150 ms = 30 s, so finishing in under
        // one second shows that they run at once.
        QVERIFY2(clock.elapsed() < 1000, "200 probes of 150 ms each must overlap");
        QCOMPARE(rig.ping.table().size(), 200);
    }

    // A sweep turns away another while it runs and for the gap after its start.
    void measuringFlagAndGap() {
        PingRig rig;
        rig.host.pingDelayMs = 100;
        rig.host.pingAnswers = {{"127.0.0.1", 5}};
        const QList<Server> servers{server("a", "DE", "127.0.0.1")};
        QSignalSpy measuring(&rig.ping, &PingNotifier::measuringChanged);
        // The returned task has already started, so measuring() is true before anything awaits it.
        auto first = rig.ping.measureAll(servers);
        QVERIFY(rig.ping.measuring());
        sweep(rig.ping, servers); // turned away at once, table unchanged
        QVERIFY(rig.ping.table().isEmpty());
        QCoro::waitFor(std::move(first));
        QVERIFY(!rig.ping.measuring());
        QCOMPARE(measuring.size(), 2);
        sweep(rig.ping, servers); // within 200 ms of the first start
        QCOMPARE(rig.host.count("ping"), 1);
        // 220 ms clears the 200 ms gap counted from the first start, so the next sweep probes
        // again.
        QTest::qWait(220);
        sweep(rig.ping, servers);
        QCOMPARE(rig.host.count("ping"), 2);
    }

    void measureTwiceRunsOneSweepAndKeepsOnePeriod() {
        Timings timings = ConnectionRig::shortTimings();
        // A 400 ms period and a 100 ms gap keep the periodic sweep well inside the 1000 ms wait
        // below.
        timings.latencySweep = milliseconds(400);
        timings.sweepGap = milliseconds(100);
        PingRig rig(timings);
        const QList<Server> first{server("a", "DE", "127.0.0.1")};
        const QList<Server> second{server("b", "DE", "127.0.0.2")};
        rig.ping.measure(first);
        rig.ping.measure(second);
        // The two calls start only one immediate probe between them.
        QTRY_COMPARE(rig.host.count("ping"), 1);
        QVERIFY(rig.ping.periodicRunning());
        // The period of the second call sweeps its own list, once per period.
        QTRY_COMPARE_WITH_TIMEOUT(rig.host.count("ping"), 2, 1000);
        QCOMPARE(rig.host.calls().last().arguments.toMap().value("host").toString(),
                 QStringLiteral("127.0.0.2"));
        // A second period left over from the first call would add a probe during this wait; the
        // count staying at 2 shows that only one period runs.
        QTest::qWait(150);
        QCOMPARE(rig.host.count("ping"), 2);
    }

    void bestServer_data() {
        QTest::addColumn<QVariantList>("latencies"); // per server; null: failed; -2: never measured
        QTest::addColumn<int>("best");               // index, -1 for none
        QTest::newRow("smallest wins") << QVariantList{30, 12, 50} << 1;
        QTest::newRow("equal: earlier wins") << QVariantList{20, 10, 10} << 1;
        QTest::newRow("failed and unmeasured skipped") << QVariantList{QVariant(), -2, 70} << 2;
        QTest::newRow("none measured") << QVariantList{QVariant(), -2} << -1;
        QTest::newRow("zero counts") << QVariantList{5, 0} << 1;
    }

    void bestServer() {
        QFETCH(QVariantList, latencies);
        QFETCH(int, best);
        PingRig rig;
        QList<Server> servers;
        for (int i = 0; i < latencies.size(); ++i) {
            const QString ip = QStringLiteral("127.0.2.%1").arg(i);
            servers.append(server(QStringLiteral("s%1").arg(i), "DE", ip));
            // A null row becomes a failed probe; a -2 row gets no answer and, below, is left out
            // of the sweep, so its table entry never exists.
            if (latencies.at(i).isNull()) {
                rig.host.pingAnswers.insert(ip, -1);
            } else if (latencies.at(i).toInt() >= 0) {
                rig.host.pingAnswers.insert(ip, latencies.at(i).toInt());
            }
        }
        QList<Server> measured;
        for (int i = 0; i < servers.size(); ++i) {
            if (latencies.at(i).isNull() || latencies.at(i).toInt() != -2) {
                measured.append(servers.at(i));
            }
        }
        sweep(rig.ping, measured);
        const std::optional<Server> chosen = rig.ping.bestServer(servers);
        QCOMPARE(chosen ? chosen->id() : QString(), best < 0 ? QString() : servers.at(best).id());
    }
};

QTEST_GUILESS_MAIN(TestPingNotifier)
#include "test_ping_notifier.moc"
