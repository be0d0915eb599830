#pragma once

#include "fake_vpn_host.h"

#include "core/api/api_client.h"
#include "core/models/server.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/geoip_downloader.h"
#include "core/services/ping_notifier.h"
#include "core/services/vpn_notifier.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/storage_service.h"
#include "core/utils/timings.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace velmoran::testing {

// A name the system resolver turns down without asking any server (it is not a valid host name).
inline const QString unresolvableHost = QStringLiteral("no such host");

// The connection controller with everything it talks to: stores in memory, the backend client
// aimed at `backendUrl`, the fake host on the other end of the bridge, and a container
// directory that already holds a fresh rule set.
struct ConnectionRig {
    using ms = std::chrono::milliseconds;

    static Timings shortTimings() {
        Timings timings;
        timings.networkCheckLimit = ms(1000);
        timings.toggleDelay = ms(32);
        timings.reconnectPause = ms(60);
        timings.switchPause = ms(30);
        timings.controlCenterDelay = ms(10);
        timings.vpnHeartbeat = ms(150);
        timings.healthProbe = ms(100);
        timings.rotation = ms(100000); // tests that rotate set their own
        timings.geoipStallLimit = ms(1000);
        timings.latencySweep = ms(100000);
        timings.sweepGap = ms(200);
        timings.probeTimeout = ms(300);
        return timings;
    }

    explicit ConnectionRig(const QString &backendUrl, Timings timings = shortTimings(),
                           const QString &reachabilityHost = QStringLiteral("localhost"),
                           ms configLimit = ms(500))
        : storage(takeSecure(std::make_unique<MemorySecureStore>()), preferences),
          api(backendUrl + QStringLiteral("/api"),
              ApiCredentials{[this] { return storage.getToken(); },
                             [this] { return storage.getDeviceId(); },
                             [] { return QStringLiteral("Test Device"); }},
              ApiTimings{.connectTimeout = ms(1000), .configLimit = configLimit}),
          channel(QStringLiteral("com.velmoran/vpn"), &appEnd),
          host((BinaryMessenger::link(appEnd, hostEnd), hostEnd)),
          ping(channel, timings),
          geoip(channel, backendUrl + QStringLiteral("/geoip-ru.srs"), timings.geoipStallLimit),
          vpn(api, storage, preferences, channel, ping, geoip, reachabilityHost, timings) {
        host.containerPath = container.path();
        QFile ruleSet(container.filePath(QStringLiteral("geoip-ru.srs")));
        if (ruleSet.open(QIODevice::WriteOnly)) {
            ruleSet.write("fresh");
        }
    }

    // Keeps a view of the store the storage service owns.
    std::unique_ptr<SecureStore> takeSecure(std::unique_ptr<MemorySecureStore> store) {
        secure = store.get();
        return store;
    }

    QTemporaryDir container;
    MemorySecureStore *secure = nullptr;
    MemoryPreferencesStore preferences;
    StorageService storage;
    ApiClient api;
    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    MethodChannel channel;
    FakeVpnHost host;
    PingNotifier ping;
    GeoipDownloader geoip;
    VpnNotifier vpn;
};

// A server record as the backend lists it.
inline Server server(const QString &id, const QString &countryCode, const QString &ip,
                     std::optional<qint64> port = std::nullopt,
                     const QString &protocol = QStringLiteral("vless")) {
    QVariantMap json{{QStringLiteral("id"), id},
                     {QStringLiteral("name"), id},
                     {QStringLiteral("country"), QStringLiteral("Country ") + countryCode},
                     {QStringLiteral("countryCode"), countryCode},
                     {QStringLiteral("city"), QStringLiteral("City ") + id},
                     {QStringLiteral("ip"), ip},
                     {QStringLiteral("protocol"), protocol}};
    if (port) {
        json.insert(QStringLiteral("port"), *port);
    }
    return Server::fromJson(json).value();
}

} // namespace velmoran::testing
