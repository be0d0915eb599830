// The real tunnel's figures in the namespace network of the tunnel tests: connect to first byte
// through the tunnel, and throughput through it against the bare link it runs over (iperf3).
// Prints one line per figure: the median of several runs and their spread.
#include "client_start_options.h"
#include "real_tunnel.h"
#include "tunnel_backend.h"
#include "tunnel_network.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace velmoran::tests;

namespace {

const QString kEngine = QStringLiteral(TUNNEL_ENGINE);
const QString kExtension = QStringLiteral(PACKET_TUNNEL);
constexpr int kSeconds = 3;
constexpr int kPort = 5201;

struct Spread final {
    double median = 0;
    double low = 0;
    double high = 0;
    int runs = 0;
};

Spread spread(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back(), int(n)};
}

void print(const char *figure, const QString &path, const Spread &s, const char *unit)
{
    std::printf("%s, %s: %.1f %s (median of %d runs; %.1f-%.1f)\n", figure, qPrintable(path),
                s.median, unit, s.runs, s.low, s.high);
}

struct Connection final {
    double connectedMs = -1; // the extension says "connected"
    double firstByteMs = -1; // an answer from the internet host came through the tunnel
};

// Milliseconds from starting the extension to its "connected" and to the first byte of an answer
// from the internet host through the tunnel.
Connection connect(TunnelNetwork &network, const QString &geoRuleSet, const QByteArray &options)
{
    Connection result;
    RealTunnel tunnel(network.client(), kExtension, kEngine, geoRuleSet);
    QElapsedTimer clock;
    clock.start();
    if (!tunnel.start(options, 0))
        return result;
    // The status file is cheap to poll; requests are not (the gateway answers refusals only about
    // once a second), so the first one goes out when the extension says the tunnel is up.
    while (clock.elapsed() < 10000 && result.connectedMs < 0) {
        if (tunnel.status() == QLatin1String("connected"))
            result.connectedMs = double(clock.nsecsElapsed()) / 1e6;
        else
            QThread::usleep(200);
    }
    while (result.connectedMs >= 0 && clock.elapsed() < 10000 && result.firstByteMs < 0) {
        if (httpGet(network.client(), TunnelNetwork::internetAddress, TunnelNetwork::echoPort,
                    QStringLiteral("example.test"), 2000)
                .ok())
            result.firstByteMs = double(clock.nsecsElapsed()) / 1e6;
    }
    (void)tunnel.stop();
    return result;
}

// Gbit/s that one iperf3 run carries from `client` to an iperf3 server at `address` in `server`.
double throughput(const NetworkNamespace &client, const NetworkNamespace &server, const QString &address)
{
    QProcess listener;
    listener.start(QStringLiteral("ip"), server.execPrefix() + QStringList{"iperf3", "--server", "--one-off",
                                                                           "--bind", address, "--port",
                                                                           QString::number(kPort)});
    if (!listener.waitForStarted(5000))
        return -1;
    double gbits = -1;
    for (int attempt = 0; attempt < 20 && gbits < 0; ++attempt) {
        QThread::msleep(100); // the server needs a moment to listen
        QString report;
        if (!NetworkNamespace::run(QStringLiteral("ip"),
                                   client.execPrefix() + QStringList{"iperf3", "--client", address, "--port",
                                                                     QString::number(kPort), "--time",
                                                                     QString::number(kSeconds), "--json"},
                                   &report, (kSeconds + 10) * 1000))
            continue;
        const QJsonObject end = QJsonDocument::fromJson(report.toUtf8()).object().value("end").toObject();
        gbits = end.value("sum_received").toObject().value("bits_per_second").toDouble() / 1e9;
    }
    listener.kill();
    listener.waitForFinished(2000);
    return gbits;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench/tunnel: needs root to build network namespaces\n");
        return 1;
    }
    TunnelNetwork network(QStringLiteral("bench-") + QString::number(::getpid()));
    if (!network.problem().isEmpty()) {
        std::fprintf(stderr, "bench/tunnel: %s\n", qPrintable(network.problem()));
        return 1;
    }
    TunnelBackend backend(network, kEngine);
    const QString geoRuleSet = backend.start() ? backend.geoRuleSet(TunnelNetwork::geoDomesticNetwork) : QString();
    const QString token = geoRuleSet.isEmpty() ? QString() : backend.signIn(QStringLiteral("paid@example.org"));
    if (token.isEmpty()) {
        std::fprintf(stderr, "bench/tunnel: the stand-in backend did not start\n");
        return 1;
    }

    std::vector<double> direct;
    for (int i = 0; i < runs; ++i)
        direct.push_back(throughput(network.client(), network.server(), TunnelNetwork::serverAddress));
    const Spread bare = spread(direct);
    print("throughput directly over the veth", QStringLiteral("client to server"), bare, "Gbit/s");

    for (const QString &server : {TunnelBackend::vlessServer, TunnelBackend::hysteria2Server}) {
        const QString path = server == TunnelBackend::vlessServer ? QStringLiteral("vless") : QStringLiteral("hysteria2");
        const QByteArray options = ClientStartOptions::fromConfigAnswer(backend.configAnswer(token, server, false));
        std::vector<double> connected;
        std::vector<double> firstByte;
        for (int i = 0; i < runs; ++i) {
            const Connection once = connect(network, geoRuleSet, options);
            connected.push_back(once.connectedMs);
            firstByte.push_back(once.firstByteMs);
        }
        print("connect to \"connected\"", path, spread(connected), "ms");
        print("connect to first byte", path, spread(firstByte), "ms");

        RealTunnel tunnel(network.client(), kExtension, kEngine, geoRuleSet);
        if (!tunnel.start(options)) {
            std::fprintf(stderr, "bench/tunnel: the %s tunnel did not come up\n", qPrintable(path));
            return 1;
        }
        std::vector<double> tunnelled;
        for (int i = 0; i < runs; ++i)
            tunnelled.push_back(throughput(network.client(), network.internet(), TunnelNetwork::internetAddress));
        (void)tunnel.stop();
        const Spread through = spread(tunnelled);
        print("throughput through the tunnel", path, through, "Gbit/s");
        std::printf("tunnel/direct throughput ratio, %s: %.3f\n", qPrintable(path),
                    bare.median > 0 ? through.median / bare.median : 0.0);
    }
    return 0;
}
