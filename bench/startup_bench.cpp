// Time from process start to the first rendered frame: velmoran (splash) against a minimal
// Qt Quick window, alternating runs, medians compared.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Polls stdout in 50 ms slices and appends each read to output, so a "first frame" marker that is
// split across two reads still matches. Returns nullopt and kills the child if it exits or 20 s
// pass without the marker.
std::optional<double> timeToFirstFrame(const QString &program, const QProcessEnvironment &env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray output;
    while (!output.contains("first frame")) {
        if (timer.elapsed() > 20000 || process.state() == QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        process.waitForReadyRead(50);
        output += process.readAllStandardOutput();
    }
    // The time is read before waiting for exit, so shutdown is not counted; a child still running
    // after 5 s is left to the QProcess destructor, which kills it.
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(5000);
    return elapsed;
}

// For an even count it takes the upper middle value: {10, 20, 30, 40} gives values[2] = 30. Its
// callers only pass it non-empty vectors, because rounds is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // If STARTUP_ROUNDS is unset, zero or negative, 9 rounds are run.
    const int rounds = qEnvironmentVariableIntValue("STARTUP_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("STARTUP_ROUNDS")
                           : 9;
    // Fresh temporary XDG directories give every run empty config, data and cache folders; they
    // are removed when home goes out of scope.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORAN_BENCH_FIRST_FRAME", "1");
    env.insert("VELMORAN_BACKEND_URL", "http://127.0.0.1:9");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));

    // One untimed run each warms the disk cache for both.
    timeToFirstFrame(VELMORAN_BIN, env);
    timeToFirstFrame(MINIMAL_WINDOW_BIN, env);
    std::vector<double> app;
    std::vector<double> baseline;
    // Runs of the two programs alternate, so any drift in machine load affects both sides.
    for (int i = 0; i < rounds; ++i) {
        const auto a = timeToFirstFrame(VELMORAN_BIN, env);
        const auto b = timeToFirstFrame(MINIMAL_WINDOW_BIN, env);
        // A single failed run ends the benchmark without printing any figures.
        if (!a || !b) {
            QTextStream(stderr) << "startup: a run showed no first frame\n";
            return 1;
        }
        app.push_back(*a);
        baseline.push_back(*b);
    }
    QTextStream out(stdout);
    out << "startup velmoran ms " << QString::number(median(app), 'f', 1) << "\n";
    out << "startup minimal ms " << QString::number(median(baseline), 'f', 1) << "\n";
    // This is a ratio of medians, not a median of ratios: 180 ms against 120 ms prints 1.50.
    out << "startup ratio " << QString::number(median(app) / median(baseline), 'f', 2) << "\n";
    return 0;
}
