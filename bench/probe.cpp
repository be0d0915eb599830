// 1000 "ping" calls sent at once over the bridge with a 300 ms time-out: to a loopback port that
// never answers (its accept queue is full) and to a listening one. Prints the sweep times and the
// peak number of threads the process used.
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/platform/standard_method_codec.h"
#include "loopback_listener.h"
#include "tcp_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace velmoran;
using velmoran::testing::LoopbackListener;

namespace {

constexpr int probes = 1000;
constexpr int timeoutMs = 300;
const QString channelName = QStringLiteral("com.velmoran/vpn");

// Reads the "Threads:" line of /proc/self/status, so it only works where procfs exists;
// "Threads:\t12" gives mid(8) = "\t12", trimmed to 12. Returns -1 if the file cannot be opened or
// has no such line, and std::max in the callers then keeps any earlier, larger sample.
int threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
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

// reachable counts replies of 0 ms or more, and unreachable counts negative replies; elapsedMs is
// set only when the last reply arrives.
struct Sweep {
    qint64 elapsedMs = 0;
    int reachable = 0;
    int unreachable = 0;
};

// Sends every call before the first reply can arrive, then runs the loop until all are in.
Sweep sweep(BinaryMessenger &app, quint16 port, int &peakThreads) {
    Sweep result;
    int answered = 0;
    // Samples the thread count every 2 ms while the calls are in flight, because the peak happens
    // then and not after the loop; the timer stops when sampler goes out of scope.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&peakThreads] { peakThreads = std::max(peakThreads, threadCount()); });
    sampler.start(2);
    const QVariantMap arguments{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                {QStringLiteral("port"), int(port)},
                                {QStringLiteral("timeout"), timeoutMs}};
    // One encoded call is reused for every send; value() assumes the encoding succeeds.
    const QByteArray call =
        StandardMethodCodec::encodeMethodCall({QStringLiteral("ping"), arguments}).value();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < probes; ++i) {
        // The callback holds result, answered and clock by reference, which is only sound because
        // exec below does not return before the last reply. If any reply never comes, the sweep
        // never ends.
        app.send(channelName, call, [&](const QByteArray &reply) {
            const int ms = StandardMethodCodec::decodeResult(reply).value().toInt();
            // A negative reply, the -1 that the silent port should give, counts as unreachable;
            // any reply of 0 or more counts as reachable.
            ++(ms >= 0 ? result.reachable : result.unreachable);
            // The clock is read at the last reply, so elapsedMs covers the whole sweep: 390 ms
            // against the 300 ms time-out prints a ratio of 1.30.
            if (++answered == probes) {
                result.elapsedMs = clock.elapsed();
                QCoreApplication::exit(0);
            }
        });
    }
    QCoreApplication::exec();
    // Takes one last sample after the loop, in case the 2 ms sampler missed the end of the sweep.
    peakThreads = std::max(peakThreads, threadCount());
    return result;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    BinaryMessenger app;
    BinaryMessenger host;
    // After linking, sends on app reach the handler registered on host's channel below.
    BinaryMessenger::link(app, host);
    // The host's side, as the application delegate answers "ping".
    TcpProbe probe;
    MethodChannel hostChannel(channelName, &host);
    // The reply is copied into the ping callback so that the answer can be sent after this handler
    // has returned.
    hostChannel.setMethodCallHandler([&probe](const MethodCall &call, const MethodReply &reply) {
        probe.ping(TcpProbe::Request::fromArguments(call.arguments),
                   [reply](qint64 ms) { reply.success(int(ms)); });
    });

    LoopbackListener silent(LoopbackListener::Kind::FullQueue);
    LoopbackListener open(LoopbackListener::Kind::Accepting);
    if (!silent.isValid() || !open.isValid()) {
        QTextStream(stderr) << "cannot set up loopback listeners" << Qt::endl;
        return 1;
    }
    // Starts from the idle thread count, so the peak is never below the process's baseline.
    int peakThreads = threadCount();
    const Sweep unanswered = sweep(app, silent.port(), peakThreads);
    const Sweep answered = sweep(app, open.port(), peakThreads);

    QTextStream out(stdout);
    out << "probe sweep: " << probes << " pings at once over the bridge, time-out " << timeoutMs
        << " ms\n";
    out << "  no answer (full accept queue): " << unanswered.elapsedMs << " ms, ratio to time-out "
        << QString::number(double(unanswered.elapsedMs) / timeoutMs, 'f', 2)
        << " (goal <= 1.30); -1 replies " << unanswered.unreachable << "/" << probes << "\n";
    out << "  listening port: " << answered.elapsedMs << " ms; replies >= 0 " << answered.reachable
        << "/" << probes << "\n";
    out << "  peak threads: " << peakThreads << " (process total, including the test listener's "
        << "accept thread; cores " << QThread::idealThreadCount() << ")\n";
    // Exits 0 only if every silent-port ping failed and every listening-port ping succeeded; the
    // 1.30 goal is printed but does not affect the result.
    return unanswered.unreachable == probes && answered.reachable == probes ? 0 : 1;
}
