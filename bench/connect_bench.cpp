// Two figures of the connection core.
//
// 1. The time from connect(server) to the host's "start" call, with a 100 KiB configuration and
//    a fresh rule-set file, against the two waits it cannot avoid, measured in the same run: one
//    name resolution of the reachability host and one HTTP round trip for the configuration to
//    the same backend. Prints the ratio of the medians (goal: at most 1.3).
// 2. A latency sweep over 500 servers through the host's real TCP probe, with the longest time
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
#include <QNetworkAccessManager>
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
constexpr int warmUp = 5;
constexpr int sweepServers = 500;
const QString reachabilityHost = QStringLiteral("localhost");
const QString token = QStringLiteral("bench-token");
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

double fetchOnce(QNetworkAccessManager &network, const QUrl &url) {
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
    reply->deleteLater();
    if (body.size() < 100 * 1000) {
        qFatal("configuration answer too small: %lld bytes", qint64(body.size()));
    }
    return elapsed;
}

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
    QTextStream out(stdout);

    // The backend answers on its own thread, as a separate server would.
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
    const QString baseUrl = backend->baseUrl();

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
    TcpProbe probe;
    QElapsedTimer startClock;
    std::optional<qint64> startSeenNs;
    hostChannel.setMethodCallHandler([&](const MethodCall &call, const MethodReply &reply) {
        if (call.method == QStringLiteral("start")) {
            startSeenNs = startClock.nsecsElapsed();
            reply.success(QStringLiteral("pending"));
        } else if (call.method == QStringLiteral("getContainerPath")) {
            reply.success(container.path());
        } else if (call.method == QStringLiteral("ping")) {
            probe.ping(TcpProbe::Request::fromArguments(call.arguments),
                       [reply](qint64 ms) { reply.success(ms); });
        } else {
            reply.success(QStringLiteral("stopped"));
        }
    });

    Timings timings; // the system's own durations
    timings.sweepGap = std::chrono::milliseconds(0);
    PingNotifier ping(appChannel, timings);
    GeoipDownloader geoip(appChannel, baseUrl + QStringLiteral("/geoip-ru.srs"),
                          timings.geoipStallLimit);
    VpnNotifier vpn(api, storage, preferences, appChannel, ping, geoip, reachabilityHost, timings);
    const Server target = Server::fromJson({{"id", "de-1"}, {"name", "Frankfurt"},
                                            {"country", "Germany"}, {"countryCode", "DE"},
                                            {"city", "Frankfurt"}, {"ip", "127.0.0.2"}})
                              .value();

    QNetworkAccessManager network;
    const QUrl configUrl(baseUrl + QStringLiteral("/api/config?serverId=de-1"));
    std::vector<double> resolutions;
    std::vector<double> roundTrips;
    std::vector<double> starts;
    std::vector<double> checks;
    std::vector<double> clientFetches;
    for (int round = 0; round < warmUp + rounds; ++round) {
        const double resolution = resolveOnce();
        const double roundTrip = fetchOnce(network, configUrl);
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
            auto fetching = api.getConfig({}, {}, false, QStringLiteral("de-1"));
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
    const double waits = median(resolutions) + median(roundTrips);
    out << QStringLiteral("connect to start: median %1 ms; name resolution %2 ms + configuration "
                          "round trip %3 ms = %4 ms\n")
               .arg(median(starts), 0, 'f', 3)
               .arg(median(resolutions), 0, 'f', 3)
               .arg(median(roundTrips), 0, 'f', 3)
               .arg(waits, 0, 'f', 3);
    out << QStringLiteral("connect ratio: %1 (goal <= 1.3)\n").arg(median(starts) / waits, 0, 'f', 2);
    out << QStringLiteral("  of which: network check %1 ms, REST client configuration fetch with "
                          "decoding %2 ms\n")
               .arg(median(checks), 0, 'f', 3)
               .arg(median(clientFetches), 0, 'f', 3);
    out.flush();

    // The sweep: half the servers accept, a quarter refuse, a quarter are Hysteria2.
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

    QMetaObject::invokeMethod(backend, [backend] { delete backend; }, Qt::BlockingQueuedConnection);
    backendThread.quit();
    backendThread.wait();
    return 0;
}
