// Three figures of the connection core.
//
// What connect(server) needs before the host's "start" call, in the order the sequence fixes:
//   - the name lookup of the reachability host (the network check; every later step waits for
//     its verdict, and an offline attempt sends nothing to the backend);
//   - one backend round trip: GET /config. It names the server and carries the tunnel's
//     configuration, and nothing after it can start the tunnel without it.
// Everything else is local: the credential reads, caching the answer, the bridge calls, the
// rule-set file's age (a download only when it is a week old, so never here).
//
// 1. Against an in-process backend answering at once with a 100 KiB configuration: the time from
//    connect(server) to "start" against those two waits measured in the same run (goal: at most
//    1.3); the remainder is the client's own work.
// 2. Against the real stand-in backend with every answer 40 ms away (--delay-ms 40): the same
//    ratio, now dominated by round trips; a round trip the client repeats or makes one after
//    another where the sequence does not need it shows as 2 or more (goal: at most 1.1).
// 3. A latency sweep over 500 servers through the host's real TCP probe, with the longest time
//    the event loop was kept from running (goal: at most 16 ms).
#include "loopback_listener.h"
#include "script_server.h"
#include "tcp_probe.h"

#include "core/api/api_client.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/geoip_downloader.h"
#include "core/services/network_check.h"
#include "core/services/ping_notifier.h"
#include "core/services/vpn_notifier.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/preferences.h"
#include "core/storage/storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <netdb.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace velmoran;
using velmoran::testing::LoopbackListener;
using velmoran::testing::ScriptServer;

namespace {

constexpr int rounds = 40;
constexpr int delayedRounds = 25;
constexpr int backendDelayMs = 40;
constexpr int warmUp = 5;
constexpr int sweepServers = 500;
const QString reachabilityHost = QStringLiteral("localhost");
const QString deviceId = QStringLiteral("bench-device");

// A configuration answer whose document is 100 KiB: a sing-box document whose routing lists
// many domain suffixes, as a long exclusion list gives.
QByteArray configAnswer() {
    QJsonArray suffixes;
    qsizetype size = 600; // the members around the list
    for (int i = 0; size < 100 * 1024; ++i) {
        const QString suffix = QStringLiteral("service-%1.example.ru").arg(i);
        suffixes.append(suffix);
        size += suffix.size() + 3;
    }
    const QJsonObject config{
        {"log", QJsonObject{{"level", "warn"}, {"output", "box.log"}}},
        {"inbounds", QJsonArray{QJsonObject{{"type", "tun"}, {"tag", "tun-in"},
                                            {"exclude_package", QJsonArray()}}}},
        {"outbounds", QJsonArray{QJsonObject{{"type", "vless"}, {"tag", "proxy"},
                                             {"server", "127.0.0.2"}, {"server_port", 443}},
                                 QJsonObject{{"type", "direct"}, {"tag", "direct"}}}},
        {"route", QJsonObject{{"rules", QJsonArray{QJsonObject{{"domain_suffix", suffixes},
                                                               {"outbound", "direct"}}}}}},
    };
    const QJsonObject serverInfo{{"id", "de-1"}, {"name", "Frankfurt"}, {"country", "Germany"},
                                 {"countryCode", "DE"}, {"city", "Frankfurt"},
                                 {"ip", "127.0.0.2"}, {"port", 443}};
    const QJsonObject data{{"config", config}, {"serverInfo", serverInfo}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double resolveOnce() {
    QElapsedTimer clock;
    clock.start();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *answer = nullptr;
    if (getaddrinfo(reachabilityHost.toUtf8().constData(), nullptr, &hints, &answer) == 0) {
        freeaddrinfo(answer);
    }
    return clock.nsecsElapsed() / 1e6;
}

// One GET of the configuration outside the client: the backend's own answer time. Fails the
// run on anything but a success of at least `minBytes`.
double fetchOnce(QNetworkAccessManager &network, const QUrl &url, const QString &token,
                 qsizetype minBytes) {
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Device-Id", deviceId.toUtf8());
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    const double elapsed = clock.nsecsElapsed() / 1e6;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (status != 200 || body.size() < minBytes) {
        qFatal("configuration answer %d of %lld bytes", status, qint64(body.size()));
    }
    return elapsed;
}

struct ConnectFigures final {
    double start = 0;       // connect(server) to the host's "start"
    double resolution = 0;  // the name lookup alone
    double roundTrip = 0;   // one configuration GET alone
    double check = 0;       // the client's network check
    double clientFetch = 0; // the client's configuration request with decoding

    [[nodiscard]] double waits(int roundTrips) const { return resolution + roundTrips * roundTrip; }
};

// The client's connection core as the app builds it, against the backend at `baseUrl`, each
// round measuring the unavoidable waits alone next to connect(target).
ConnectFigures measureConnect(const QString &baseUrl, const QString &token, const Server &target,
                              int measuredRounds, qsizetype minConfigBytes) {
    QTemporaryDir container;
    QFile ruleSet(container.filePath(QStringLiteral("geoip-ru.srs")));
    if (!ruleSet.open(QIODevice::WriteOnly) || ruleSet.write("fresh rules") < 0) {
        qFatal("no rule set");
    }
    ruleSet.close();

    MemoryPreferencesStore preferences;
    Preferences(preferences).setDeviceId(deviceId);
    StorageService storage(std::make_unique<MemorySecureStore>(), preferences);
    QCoro::waitFor([&]() -> QCoro::Task<> {
        auto saving = storage.saveToken(token);
        co_await saving;
    }());
    ApiClient api(baseUrl + QStringLiteral("/api"),
                  ApiCredentials{[&] { return storage.getToken(); },
                                 [&] { return storage.getDeviceId(); },
                                 [] { return QStringLiteral("Bench"); }});

    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    BinaryMessenger::link(appEnd, hostEnd);
    MethodChannel appChannel(QStringLiteral("com.velmoran/vpn"), &appEnd);
    MethodChannel hostChannel(QStringLiteral("com.velmoran/vpn"), &hostEnd);
    QElapsedTimer startClock;
    std::optional<qint64> startSeenNs;
    hostChannel.setMethodCallHandler([&](const MethodCall &call, const MethodReply &reply) {
        if (call.method == QStringLiteral("start")) {
            startSeenNs = startClock.nsecsElapsed();
            reply.success(QStringLiteral("pending"));
        } else if (call.method == QStringLiteral("getContainerPath")) {
            reply.success(container.path());
        } else {
            reply.success(QStringLiteral("stopped"));
        }
    });

    const Timings timings; // the system's own durations
    PingNotifier ping(appChannel, timings);
    GeoipDownloader geoip(appChannel, baseUrl + QStringLiteral("/geoip-ru.srs"),
                          timings.geoipStallLimit);
    VpnNotifier vpn(api, storage, preferences, appChannel, ping, geoip, reachabilityHost, timings);

    QNetworkAccessManager network;
    const QUrl configUrl(baseUrl + QStringLiteral("/api/config?serverId=") + target.id());
    std::vector<double> resolutions;
    std::vector<double> roundTrips;
    std::vector<double> starts;
    std::vector<double> checks;
    std::vector<double> clientFetches;
    for (int round = 0; round < warmUp + measuredRounds; ++round) {
        const double resolution = resolveOnce();
        const double roundTrip = fetchOnce(network, configUrl, token, minConfigBytes);
        startSeenNs.reset();
        startClock.start();
        QCoro::waitFor(vpn.connect(target));
        if (!startSeenNs) {
            qFatal("no start call: %s", qPrintable(vpn.state().error().value_or("?")));
        }
        QElapsedTimer part;
        part.start();
        QCoro::waitFor(NetworkCheck::resolves(reachabilityHost, timings.networkCheckLimit));
        const double check = part.nsecsElapsed() / 1e6;
        part.start();
        QCoro::waitFor([&]() -> QCoro::Task<> {
            auto fetching = api.getConfig({}, {}, false, target.id());
            const auto answer = co_await fetching;
            Q_UNUSED(answer);
        }());
        const double clientFetch = part.nsecsElapsed() / 1e6;
        if (round >= warmUp) {
            checks.push_back(check);
            clientFetches.push_back(clientFetch);
            resolutions.push_back(resolution);
            roundTrips.push_back(roundTrip);
            starts.push_back(*startSeenNs / 1e6);
        }
    }
    return ConnectFigures{median(starts), median(resolutions), median(roundTrips), median(checks),
                          median(clientFetches)};
}

// The real stand-in backend as a child process on a free loopback port.
class StandInBackend final {
public:
    explicit StandInBackend(int delayMs) {
        m_process.setProgram(QStringLiteral(VELMORAN_DEVBACKEND));
        m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                QStringLiteral("--db"), m_dir.filePath(QStringLiteral("bench.db")),
                                QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                QStringLiteral("--delay-ms"), QString::number(delayMs)});
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("backend.log")));
        m_process.start();
        QByteArray line;
        while (!line.contains('\n') && m_process.waitForReadyRead(10000)) {
            line += m_process.readAllStandardOutput();
        }
        static const QRegularExpression listening(
            QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)\\n$"));
        const auto match = listening.match(QString::fromUtf8(line));
        if (!match.hasMatch()) {
            qFatal("the stand-in backend did not start: %s", line.constData());
        }
        m_baseUrl = match.captured(1);
    }
    ~StandInBackend() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    StandInBackend(const StandInBackend &) = delete;
    StandInBackend &operator=(const StandInBackend &) = delete;

    [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }

    // One request outside the client, for the set-up; fails the run on anything but a success.
    [[nodiscard]] QJsonValue call(QNetworkAccessManager &network, const QByteArray &method,
                                  const QString &path, const QJsonObject &body = {}) const {
        QNetworkRequest request(QUrl(m_baseUrl + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply =
            method == "GET" ? network.get(request)
                            : network.sendCustomRequest(request, method,
                                                        QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        if (status != 200) {
            qFatal("%s %s: %d %s", method.constData(), qPrintable(path), status, answer.constData());
        }
        return QJsonDocument::fromJson(answer).object().value(QStringLiteral("data"));
    }

    // Signs in by e-mail code (a new account has its trial) and returns the session token.
    [[nodiscard]] QString signIn(QNetworkAccessManager &network) const {
        const QString email = QStringLiteral("bench@example.org");
        (void)call(network, "POST", QStringLiteral("/api/auth/send-code"), {{"email", email}});
        const QString code = call(network, "GET", QStringLiteral("/dev/outbox?email=") + email)
                                 .toObject().value(QStringLiteral("code")).toString();
        const QJsonObject device{{"name", "Bench"}, {"platform", "macos"}, {"deviceId", deviceId}};
        return call(network, "POST", QStringLiteral("/api/auth/verify-code"),
                    {{"email", email}, {"code", code}, {"device", device}})
            .toObject().value(QStringLiteral("token")).toString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
};

// Longest time between two turns of the event loop while it runs.
class StallWatch final : public QObject {
public:
    StallWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stop() {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // Loopback only: no proxy setting of the environment may send a request elsewhere.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QTextStream out(stdout);

    // 1. The backend answers on its own thread, as a separate server would.
    {
        QThread backendThread;
        auto *backend = new ScriptServer;
        backend->setDefaultReply(ScriptServer::json(200, configAnswer()));
        backend->moveToThread(&backendThread);
        backendThread.start();
        bool listening = false;
        QMetaObject::invokeMethod(backend, [&] { listening = backend->listen(); },
                                  Qt::BlockingQueuedConnection);
        if (!listening) {
            qFatal("backend did not listen");
        }
        const Server target = Server::fromJson({{"id", "de-1"}, {"name", "Frankfurt"},
                                                {"country", "Germany"}, {"countryCode", "DE"},
                                                {"city", "Frankfurt"}, {"ip", "127.0.0.2"}})
                                  .value();
        const ConnectFigures figures = measureConnect(backend->baseUrl(), QStringLiteral("bench-token"),
                                                      target, rounds, 100 * 1000);
        out << QStringLiteral("connect to start: median %1 ms; name resolution %2 ms + configuration "
                              "round trip %3 ms = %4 ms\n")
                   .arg(figures.start, 0, 'f', 3)
                   .arg(figures.resolution, 0, 'f', 3)
                   .arg(figures.roundTrip, 0, 'f', 3)
                   .arg(figures.waits(1), 0, 'f', 3);
        out << QStringLiteral("connect ratio: %1 (goal <= 1.3)\n")
                   .arg(figures.start / figures.waits(1), 0, 'f', 2);
        out << QStringLiteral("  of which: network check %1 ms, REST client configuration fetch with "
                              "decoding %2 ms\n")
                   .arg(figures.check, 0, 'f', 3)
                   .arg(figures.clientFetch, 0, 'f', 3);
        out.flush();
        QMetaObject::invokeMethod(backend, [backend] { delete backend; }, Qt::BlockingQueuedConnection);
        backendThread.quit();
        backendThread.wait();
    }

    // 2. The real stand-in backend, every answer 40 ms away. The sequence needs one backend round
    //    trip (the configuration) after the name lookup; connect should take about that long.
    {
        const StandInBackend backend(backendDelayMs);
        QNetworkAccessManager setUp;
        const QString sessionToken = backend.signIn(setUp);
        QJsonObject chosen;
        for (const QJsonValue &entry : backend.call(setUp, "GET", QStringLiteral("/api/servers")).toArray()) {
            if (entry.toObject().value(QStringLiteral("countryCode")).toString() != QStringLiteral("RU")) {
                chosen = entry.toObject();
                break;
            }
        }
        QVariantMap fields;
        for (const char *key : {"id", "name", "country", "countryCode", "city", "ip"}) {
            fields.insert(QString::fromLatin1(key), chosen.value(QString::fromLatin1(key)).toString());
        }
        const auto target = Server::fromJson(fields);
        if (sessionToken.isEmpty() || !target) {
            qFatal("no session or no server from the stand-in backend");
        }
        const int needed = 1; // GET /config
        const ConnectFigures figures =
            measureConnect(backend.baseUrl(), sessionToken, target.value(), delayedRounds, 1);
        out << QStringLiteral("connect %1ms: median %2 ms; needs name lookup %3 ms + %4 round trip "
                              "(configuration) %5 ms = %6 ms\n")
                   .arg(backendDelayMs)
                   .arg(figures.start, 0, 'f', 1)
                   .arg(figures.resolution, 0, 'f', 3)
                   .arg(needed)
                   .arg(figures.roundTrip, 0, 'f', 1)
                   .arg(figures.waits(needed), 0, 'f', 1);
        out << QStringLiteral("connect %1ms ratio %2 (goal <= 1.1; needs %3 round trip: config)\n")
                   .arg(backendDelayMs)
                   .arg(figures.start / figures.waits(needed), 0, 'f', 2)
                   .arg(needed);
        out.flush();
    }

    // 3. The sweep: half the servers accept, a quarter refuse, a quarter are Hysteria2.
    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    BinaryMessenger::link(appEnd, hostEnd);
    MethodChannel appChannel(QStringLiteral("com.velmoran/vpn"), &appEnd);
    MethodChannel hostChannel(QStringLiteral("com.velmoran/vpn"), &hostEnd);
    TcpProbe probe;
    hostChannel.setMethodCallHandler([&](const MethodCall &call, const MethodReply &reply) {
        if (call.method == QStringLiteral("ping")) {
            probe.ping(TcpProbe::Request::fromArguments(call.arguments),
                       [reply](qint64 ms) { reply.success(ms); });
        } else {
            reply.notImplemented();
        }
    });
    Timings timings;
    timings.sweepGap = std::chrono::milliseconds(0);
    PingNotifier ping(appChannel, timings);
    std::vector<std::unique_ptr<LoopbackListener>> listeners;
    for (int i = 0; i < 10; ++i) {
        listeners.push_back(std::make_unique<LoopbackListener>(LoopbackListener::Kind::Accepting));
    }
    LoopbackListener refusing(LoopbackListener::Kind::Refusing);
    QList<Server> servers;
    for (int i = 0; i < sweepServers; ++i) {
        const bool hysteria = i % 4 == 3;
        const quint16 port = i % 4 == 2 ? refusing.port() : listeners[std::size_t(i % 10)]->port();
        servers.append(Server::fromJson({{"id", QStringLiteral("s%1").arg(i)},
                                         {"name", "n"}, {"country", "c"},
                                         {"countryCode", i % 7 == 0 ? "RU" : "DE"},
                                         {"city", "x"}, {"ip", "127.0.0.1"},
                                         {"port", qint64(port)},
                                         {"protocol", hysteria ? "hysteria2" : "vless"}})
                           .value());
    }
    StallWatch watch;
    double longest = 0;
    std::vector<double> sweeps;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        watch.start();
        QCoro::waitFor(ping.measureOnce(servers));
        longest = std::max(longest, watch.stop());
        sweeps.push_back(clock.nsecsElapsed() / 1e6);
    }
    int measured = 0;
    for (auto entry = ping.table().cbegin(); entry != ping.table().cend(); ++entry) {
        measured += entry.value() ? 1 : 0;
    }
    out << QStringLiteral("latency sweep over %1 servers: median %2 ms, %3 with a latency; "
                          "longest UI stall %4 ms (goal <= 16)\n")
               .arg(sweepServers)
               .arg(median(sweeps), 0, 'f', 1)
               .arg(measured)
               .arg(longest, 0, 'f', 2);
    out.flush();

    return 0;
}
