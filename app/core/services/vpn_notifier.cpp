/*
 * Drives the tunnel lifecycle: it picks a server, fetches a configuration (falling back to a
 * cached copy), asks the host over the method channel to start or stop, and publishes each step as
 * a whole VpnState. Host events (tunnel up or down, permission denied, errors, a widget tap)
 * arrive through the call handler installed in the constructor. Once the tunnel is up,
 * ConnectionSupervisor probes the connected endpoint and calls back into autoSwitch or
 * rotateConnection. m_connectInProgress keeps connection attempts from overlapping, and latency
 * data comes from PingNotifier, which setServers feeds.
 */
#include "core/services/vpn_notifier.h"

#include "app_container.h"
#include "core/api/api_client.h"
#include "core/platform/method_channel.h"
#include "core/services/exclusions_service.h"
#include "core/services/geoip_downloader.h"
#include "core/services/json_writer.h"
#include "core/services/network_check.h"
#include "core/services/ping_notifier.h"
#include "core/services/while_alive.h"
#include "core/storage/preferences.h"
#include "core/storage/storage_service.h"
#include "core/utils/json_decoder.h"

#include <QDateTime>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QMetaObject>

namespace velmoran {
namespace {

Q_LOGGING_CATEGORY(lcVpn, "velmoran.vpn")

constexpr quint16 defaultPort = 443;

// Returns an empty map when the member is missing or is not an object.
QVariantMap objectMember(const QVariantMap &object, const QString &key) {
    const QVariant value = object.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// Any non-string member becomes an empty string, so {"id": 7} yields "" for "id".
QString textMember(const QVariantMap &object, const QString &key) {
    const QVariant value = object.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The check ignores case, so "ru" and "RU" both match. Matching servers are left out of automatic
// choice and rotation.
bool isRussian(const Server &server) {
    return server.countryCode().toUpper() == QStringLiteral("RU");
}

} // namespace

VpnNotifier::VpnNotifier(ApiClient &api, StorageService &storage, PreferencesStore &preferences,
                         MethodChannel &vpnChannel, PingNotifier &ping, GeoipDownloader &geoip,
                         QString reachabilityHost, Timings timings, QObject *parent)
    : QObject(parent), m_api(api), m_storage(storage), m_preferences(preferences),
      m_vpnChannel(vpnChannel), m_ping(ping), m_geoip(geoip),
      m_reachabilityHost(std::move(reachabilityHost)), m_timings(timings),
      m_supervisor(api, storage, timings,
                   ConnectionSupervisor::Hooks{
                       [this] { return probeTarget(); },
                       [this] { return autoSwitch(); },
                       [this] {
                           // The rotation task is started and not awaited, since the hook returns
                           // nothing.
                           auto rotation = rotateConnection();
                           Q_UNUSED(rotation);
                       },
                   }) {
    // The handler is installed at construction, so host events that arrive before any connect are
    // handled too.
    listenToNative();
    // The configuration cache's older location is dropped for good.
    Preferences(m_preferences).removeLegacyConfigCache();
}

VpnNotifier::~VpnNotifier() {
    // The handler is cleared before stopping, so host calls made during or after teardown no
    // longer reach this object.
    m_vpnChannel.setMethodCallHandler({});
    stopAll();
}

VpnNotifier *VpnNotifier::create(QQmlEngine *, QJSEngine *) {
    VpnNotifier *vpn = &AppContainer::instance().vpn();
    QJSEngine::setObjectOwnership(vpn, QJSEngine::CppOwnership);
    return vpn;
}

void VpnNotifier::publish(VpnState state) {
    // Every publish emits, even for an unchanged state, and VpnFieldProviders filters out the
    // repeats.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// ---- Connection control ----

QCoro::Task<> VpnNotifier::toggle() {
    // In the Connecting and Disconnecting states a toggle does nothing.
    if (m_state.status() == VpnStatus::Connected) {
        auto stopping = disconnect();
        co_await stopping;
    } else if (m_state.status() == VpnStatus::Disconnected) {
        // Connecting is shown before the delay, so the screen reacts at once. The state is
        // published again inside attempt.
        publish(m_state.copyWith({.status = VpnStatus::Connecting}));
        auto pause = pauseFor(this, m_timings.toggleDelay);
        co_await pause;
        auto connecting = connect(preferredServerOrNull());
        co_await connecting;
    }
}

QCoro::Task<> VpnNotifier::connect(std::optional<Server> server,
                                   std::optional<QString> switchNotice) {
    // A second connect while one is running is ignored, not queued, and rotateConnection checks
    // the same flag.
    if (m_connectInProgress) {
        co_return;
    }
    m_connectInProgress = true;
    auto running = attempt(std::move(server), std::move(switchNotice));
    const std::optional<Failure> failure = co_await running;
    if (failure) {
        fail(*failure);
    }
    m_connectInProgress = false;
}

QCoro::Task<std::optional<VpnNotifier::Failure>> VpnNotifier::attempt(
    std::optional<Server> server, std::optional<QString> switchNotice) {
    // A connected tunnel is stopped first, so connect also serves as a reconnect. A failed stop
    // ends the attempt and goes to fail.
    if (m_state.status() == VpnStatus::Connected) {
        stopAll();
        publish(m_state.copyWith({.status = VpnStatus::Disconnecting}));
        auto stopping = callHost(QStringLiteral("stop"), {});
        const std::optional<Failure> stopFailure = co_await stopping;
        if (stopFailure) {
            co_return stopFailure;
        }
        auto pause = pauseFor(this, m_timings.reconnectPause);
        co_await pause;
    }

    auto networkCheck = checkNetwork();
    const bool online = co_await networkCheck;
    if (!online) {
        // Being offline is returned as no failure, so connect does not call fail and no crash log
        // is written.
        publish(m_state.copyWith({.status = VpnStatus::Disconnected,
                                  .error = QStringLiteral("NO_NETWORK")}));
        co_return std::nullopt;
    }
    publish(m_state.copyWith({.status = VpnStatus::Connecting}));

    // chooseServer may still yield none, and then the request carries no server id and the backend
    // picks.
    if (!server) {
        auto choosing = chooseServer();
        server = co_await choosing;
    }
    const bool killSwitch = Preferences(m_preferences).killSwitch();
    const QStringList excluded = ExclusionsService(m_preferences).getExcludedDomains();
    auto fetching = fetchConfig(excluded, QStringList(), killSwitch, server);
    const Result<QVariantMap> response = co_await fetching;
    if (!response) {
        // The "Exception: " prefix marks this as a non-platform failure, which fail scans for
        // subscription errors. Example: a message "403 Forbidden" becomes "Exception: 403
        // Forbidden" and is reported as SUBSCRIPTION_EXPIRED.
        co_return Failure{false, QStringLiteral("Exception: ") + response.error().message};
    }
    const QVariant configMember = response->value(QStringLiteral("config"));
    if (configMember.typeId() != QMetaType::QVariantMap) {
        co_return Failure{false, QStringLiteral("Exception: the configuration answer holds no "
                                                "\"config\" object")};
    }
    const QString config = JsonWriter::write(patchConfigForPlatform(configMember.toMap()));
    const QVariantMap serverInfo = objectMember(*response, QStringLiteral("serverInfo"));

    const std::optional<Server> connected = resolveConnectedServer(server, serverInfo);
    saveLastServer(connected);
    // The server is published while the status is still Connecting. onTunnelUp later relies on it
    // to tell this path from adopting a tunnel started elsewhere.
    publish(m_state.copyWith({.connectedServer = connected, .switchNotice = switchNotice}));

    // Only an attempt that has a configuration to start needs the rule set.
    auto ruleSet = whileAlive(this, m_geoip.downloadGeoipIfNeeded());
    co_await ruleSet;

    const QVariantMap start{
        {QStringLiteral("config"), config},
        {QStringLiteral("serverIp"), textMember(serverInfo, QStringLiteral("ip"))},
        {QStringLiteral("excludedPackages"), QStringList()},
    };
    // Success here does not mean connected: Connected is published only when the host sends
    // vpn_connected.
    auto starting = callHost(QStringLiteral("start"), start);
    const std::optional<Failure> startFailure = co_await starting;
    co_return startFailure;
}

QCoro::Task<std::optional<Server>> VpnNotifier::chooseServer() {
    if (m_servers.isEmpty()) {
        co_return std::nullopt; // the backend chooses
    }
    // An empty table triggers one sweep first. If a sweep is already running, measureOnce returns
    // at once and the fallback below decides.
    if (m_ping.table().isEmpty()) {
        auto sweep = whileAlive(this, m_ping.measureOnce(m_servers));
        co_await sweep;
    }
    const QList<Server> candidates = autoCandidates();
    if (const std::optional<Server> best = m_ping.bestServer(candidates)) {
        co_return best;
    }
    // Example: [RU-1, DE-1, NL-1] with no latencies gives DE-1, and [RU-1] alone gives RU-1,
    // because Russian servers are a last resort.
    co_return candidates.isEmpty() ? m_servers.first() : candidates.first();
}

QCoro::Task<std::optional<VpnNotifier::Failure>> VpnNotifier::callHost(QString method,
                                                                       QVariant arguments) {
    auto call = whileAlive(this, m_vpnChannel.invokeMethod(method, std::move(arguments)));
    const MethodResult result = co_await call;
    co_return failureOf(method, result);
}

std::optional<VpnNotifier::Failure> VpnNotifier::failureOf(const QString &method,
                                                           const MethodResult &result) {
    if (result.isError()) {
        const QString message = result.message().isNull() ? QStringLiteral("null") : result.message();
        // Host errors are platform failures, so fail logs them as crashes even when the text
        // contains "403".
        return Failure{true, platformErrorPrefix + result.code() + QStringLiteral(" — ") + message};
    }
    if (result.isNotImplemented()) {
        // Not-implemented is a non-platform failure. Any other result counts as success.
        return Failure{false, QStringLiteral("MissingPluginException(No implementation found for "
                                             "method %1 on channel com.velmoran/vpn)")
                                  .arg(method)};
    }
    return std::nullopt;
}

void VpnNotifier::fail(const Failure &failure) {
    QString error = failure.text;
    const bool subscription = !failure.platform &&
                              (failure.text.contains(QStringLiteral("subscription")) ||
                               failure.text.contains(QStringLiteral("403")));
    // A subscription failure is shown as a fixed code and is kept out of the crash log.
    if (subscription) {
        error = QStringLiteral("SUBSCRIPTION_EXPIRED");
    } else {
        saveCrashLog(failure.text);
    }
    publish(m_state.copyWith({.status = VpnStatus::Disconnected, .error = error}));
}

QCoro::Task<Result<QVariantMap>> VpnNotifier::fetchConfig(QStringList excluded,
                                                          QStringList packages, bool killSwitch,
                                                          std::optional<Server> server) {
    auto requesting = requestConfig(std::move(excluded), std::move(packages), killSwitch,
                                    std::move(server));
    const Result<ConfigAnswer> answer = co_await requesting;
    if (!answer) {
        co_return answer.error();
    }
    // Only fresh answers are written to the cache, and a cached answer is never written back.
    if (answer->fresh) {
        auto caching = whileAlive(this, cacheConfig(answer->data));
        co_await caching;
    }
    co_return answer->data;
}

QCoro::Task<Result<VpnNotifier::ConfigAnswer>> VpnNotifier::requestConfig(
    QStringList excluded, QStringList packages, bool killSwitch, std::optional<Server> server) {
    const std::optional<QString> serverId =
        server ? std::optional<QString>(server->id()) : std::nullopt;
    auto request = whileAlive(this, m_api.getConfig(excluded, packages, killSwitch, serverId,
                                                    m_api.timings().configLimit));
    const ApiResult<QVariantMap> answer = co_await request;
    // An answer without a configuration document is no configuration: cached, it would replace
    // the last good one, and the next attempt without the backend would have nothing to start.
    if (answer.ok() && answer.value().value(QStringLiteral("config")).typeId() == QMetaType::QVariantMap) {
        co_return ConfigAnswer{answer.value(), true};
    }
    qCInfo(lcVpn).noquote() << "configuration request failed ("
                            << (answer.ok() ? QStringLiteral("no \"config\" object")
                                            : ApiFailure::kindName(answer.failure().kind))
                            << "), trying the cached copy";
    auto reading = whileAlive(this, m_storage.getVpnConfigCache());
    const Result<std::optional<QString>> cached = co_await reading;
    const Error missing{QStringLiteral("NO_CONFIG"), noCacheMessage, {}};
    // A missing cache, an unreadable cache and a cache that is not an object all give the same
    // NO_CONFIG error.
    if (!cached || !cached.value()) {
        co_return missing;
    }
    const Result<QVariant> decoded = JsonDecoder::decode(cached.value()->toUtf8());
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap) {
        co_return missing;
    }
    co_return ConfigAnswer{decoded->toMap(), false};
}

QCoro::Task<> VpnNotifier::cacheConfig(QVariantMap data) {
    auto saving = whileAlive(this, m_storage.saveVpnConfigCache(JsonWriter::write(data)));
    const Done saved = co_await saving;
    if (!saved) {
        // The fresh answer still served its attempt; only the offline copy is missing.
        qCWarning(lcVpn) << "configuration cache not saved:" << saved.error().message;
    }
}

QCoro::Task<> VpnNotifier::disconnect() {
    // The supervisor is stopped before the host call, so no probe or rotation can fire while the
    // tunnel goes down.
    stopAll();
    publish(m_state.copyWith({.status = VpnStatus::Disconnecting}));
    auto stopping = callHost(QStringLiteral("stop"), {});
    const std::optional<Failure> failure = co_await stopping;
    if (failure) {
        qCWarning(lcVpn).noquote() << "stop failed:" << failure->text;
        // A failed stop still shows Disconnected, only without resetting the rest of the state. A
        // successful stop replaces the whole state with a default VpnState.
        publish(m_state.copyWith({.status = VpnStatus::Disconnected}));
        co_return;
    }
    publish(VpnState());
}

void VpnNotifier::clearSwitchNotice() {
    publish(m_state.copyWith({}));
}

void VpnNotifier::setServers(QList<Server> servers) {
    m_servers = std::move(servers);
    // An empty list leaves the periodic sweep running over the previous list.
    if (!m_servers.isEmpty()) {
        m_ping.measure(m_servers);
    }
}

void VpnNotifier::stopAll() {
    m_supervisor.stopAll();
}

QCoro::Task<bool> VpnNotifier::checkNetwork() {
    auto lookup = whileAlive(this, NetworkCheck::resolves(m_reachabilityHost,
                                                          m_timings.networkCheckLimit));
    const bool online = co_await lookup;
    co_return online;
}

std::optional<Server> VpnNotifier::resolveConnectedServer(const std::optional<Server> &server,
                                                          const QVariantMap &serverInfo) {
    if (server) {
        return server;
    }
    if (serverInfo.isEmpty()) {
        return std::nullopt;
    }
    // A server built from serverInfo carries no port, so probeTarget falls back to 443.
    return serverFromInfo(serverInfo, false);
}

std::optional<Server> VpnNotifier::serverFromInfo(const QVariantMap &info, bool withPort) {
    QVariantMap json;
    // Missing or non-string text members become empty strings, while ip and port are added only
    // when present with the right type. A Server that fails to parse yields none.
    for (const char *key : {"id", "name", "country", "countryCode", "city"}) {
        const QString name = QString::fromLatin1(key);
        json.insert(name, textMember(info, name));
    }
    if (info.value(QStringLiteral("ip")).typeId() == QMetaType::QString) {
        json.insert(QStringLiteral("ip"), info.value(QStringLiteral("ip")));
    }
    const QVariant port = info.value(QStringLiteral("port"));
    if (withPort && (port.typeId() == QMetaType::LongLong || port.typeId() == QMetaType::Int)) {
        json.insert(QStringLiteral("port"), port.toLongLong());
    }
    auto server = Server::fromJson(json);
    return server ? std::optional<Server>(std::move(server).value()) : std::nullopt;
}

void VpnNotifier::saveLastServer(const std::optional<Server> &server) {
    // A server with an empty id, such as one built from sparse serverInfo, is not remembered.
    if (server && !server->id().isEmpty()) {
        Preferences(m_preferences).setLastConnectedServer(*server);
    }
}

void VpnNotifier::saveCrashLog(const QString &text) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Only one entry is kept: each crash overwrites the previous one, prefixed with a bracketed
    // local timestamp.
    Preferences(m_preferences).setVpnCrashLog(QLatin1Char('[') + stamp + QStringLiteral("] ") + text);
}

std::optional<QString> VpnNotifier::popCrashLog() {
    Preferences preferences(m_preferences);
    const std::optional<QString> entry = preferences.vpnCrashLog();
    if (entry) {
        // The log is removed once read, so it is handed out once.
        preferences.removeVpnCrashLog();
    }
    return entry;
}

// ---- Server choice ----

QList<Server> VpnNotifier::autoCandidates() const {
    QList<Server> candidates;
    for (const Server &server : m_servers) {
        if (!isRussian(server)) {
            candidates.append(server);
        }
    }
    return candidates;
}

std::optional<Server> VpnNotifier::preferredServerOrNull() const {
    const Preferences preferences(m_preferences);
    // In auto mode the caller gets none, and chooseServer picks by latency later.
    if (preferences.autoMode()) {
        return std::nullopt;
    }
    const std::optional<QString> id = preferences.preferredServerId();
    if (!id) {
        return std::nullopt;
    }
    for (const Server &server : m_servers) {
        if (server.id() == *id) {
            return server;
        }
    }
    // A preferred server missing from the current list is still used if it was the last connected
    // one. Example: the preferred id is X, X is not in m_servers, and the stored last server has
    // id X, so that stored server is returned.
    const std::optional<Server> last = loadLastServer();
    return last && last->id() == *id ? last : std::nullopt;
}

std::optional<Server> VpnNotifier::loadLastServer() const {
    const std::optional<QVariantMap> json = Preferences(m_preferences).lastConnectedServer();
    if (!json) {
        return std::nullopt;
    }
    auto server = Server::fromJson(*json);
    return server ? std::optional<Server>(std::move(server).value()) : std::nullopt;
}

// ---- Events from the host ----

void VpnNotifier::listenToNative() {
    m_vpnChannel.setMethodCallHandler([this](const MethodCall &call, const MethodReply &reply) {
        // Every host call is acknowledged before it is handled, including methods not listed
        // below.
        reply.success();
        handleHostCall(call);
    });
}

void VpnNotifier::handleHostCall(const MethodCall &call) {
    if (call.method == QStringLiteral("vpn_connected")) {
        onTunnelUp();
    } else if (call.method == QStringLiteral("vpn_disconnected")) {
        stopAll();
        publish(VpnState());
    } else if (call.method == QStringLiteral("vpn_permission_denied")) {
        publish(m_state.copyWith({.status = VpnStatus::Disconnected,
                                  .error = QStringLiteral("VPN permission denied")}));
    } else if (call.method == QStringLiteral("vpn_error")) {
        const QString text = call.arguments.typeId() == QMetaType::QString
                                 ? call.arguments.toString()
                                 : QStringLiteral("VPN start failed");
        saveCrashLog(text);
        publish(m_state.copyWith({.status = VpnStatus::Disconnected, .error = text}));
    } else if (call.method == QStringLiteral("connectFromWidget")) {
        // The task is started and not awaited, and it returns at once unless the state is
        // Disconnected.
        auto connecting = connectFromControlCenter();
        Q_UNUSED(connecting);
    }
}

void VpnNotifier::onTunnelUp() {
    // No connected server means this process started no attempt, so the server is recovered from
    // the cached configuration.
    if (!m_state.connectedServer()) {
        adoptRunningTunnel();
        return;
    }
    publish(m_state.copyWith({.status = VpnStatus::Connected,
                              .connectedAt = QDateTime::currentDateTime()}));
    startSupervision();
}

// ---- Supervision ----

void VpnNotifier::startSupervision() {
    auto heartbeat = m_supervisor.startHeartbeat();
    // startServerHealthMonitor and startRotation are called right after, without waiting for the
    // heartbeat.
    Q_UNUSED(heartbeat); // not awaited
    m_supervisor.startServerHealthMonitor();
    m_supervisor.startRotation();
}

std::optional<ConnectionSupervisor::Endpoint> VpnNotifier::probeTarget() const {
    const std::optional<Server> &server = m_state.connectedServer();
    // The supervisor gets nothing to probe unless the state is Connected with a known address.
    if (!server || !server->ip() || m_state.status() != VpnStatus::Connected) {
        return std::nullopt;
    }
    const qint64 port = server->port().value_or(defaultPort);
    return ConnectionSupervisor::Endpoint{*server->ip(), quint16(port)};
}

QCoro::Task<> VpnNotifier::autoSwitch() {
    if (m_servers.isEmpty()) {
        co_return;
    }
    auto sweep = whileAlive(this, m_ping.measureOnce(m_servers));
    co_await sweep;
    const std::optional<QString> currentId =
        m_state.connectedServer() ? std::optional(m_state.connectedServer()->id()) : std::nullopt;
    QList<Server> candidates;
    // Russian servers and the current server are left out, so a switch always moves to a different
    // server.
    for (const Server &server : autoCandidates()) {
        if (!currentId || server.id() != *currentId) {
            candidates.append(server);
        }
    }
    const std::optional<Server> target = m_ping.bestServer(candidates);
    if (!target) {
        co_return; // the next failed probe tries again
    }
    // The notice names the target's city and country and is published together with the new
    // connected server.
    const QString notice = QStringLiteral("Переключились на ") + target->city() +
                           QStringLiteral(" (") + target->country() + QLatin1Char(')');
    auto stopping = disconnect();
    co_await stopping;
    auto pause = pauseFor(this, m_timings.switchPause);
    co_await pause;
    auto connecting = connect(target, notice);
    co_await connecting;
}

QCoro::Task<> VpnNotifier::rotateConnection() {
    const std::optional<Server> server = m_state.connectedServer();
    // Rotation reconnects to the same server and is skipped during any other attempt or rotation,
    // or for a Russian server.
    if (m_state.status() != VpnStatus::Connected || m_connectInProgress ||
        m_rotationInProgress || !server || isRussian(*server)) {
        co_return;
    }
    m_rotationInProgress = true;
    auto connecting = connect(server);
    co_await connecting;
    m_rotationInProgress = false;
}

void VpnNotifier::adoptRunningTunnel() {
    auto adoption = markConnectedFromBackground();
    Q_UNUSED(adoption);
}

QCoro::Task<> VpnNotifier::markConnectedFromBackground() {
    auto reading = whileAlive(this, m_storage.getVpnConfigCache());
    const Result<std::optional<QString>> cached = co_await reading;
    std::optional<Server> server;
    // Without a readable cache the state still becomes Connected, only with no server.
    if (cached && cached.value()) {
        const Result<QVariant> decoded = JsonDecoder::decode(cached.value()->toUtf8());
        if (decoded && decoded->typeId() == QMetaType::QVariantMap) {
            const QVariant info = decoded->toMap().value(QStringLiteral("serverInfo"));
            if (info.typeId() == QMetaType::QVariantMap) {
                // The port is kept here, so probeTarget uses the server's own port.
                server = serverFromInfo(info.toMap(), true);
            }
        }
    }
    publish(m_state.copyWith({.status = VpnStatus::Connected,
                              .connectedServer = server,
                              .connectedAt = QDateTime::currentDateTime()}));
    startSupervision();
}

QCoro::Task<> VpnNotifier::connectFromControlCenter() {
    // Only a disconnected state starts a connect, so repeated widget taps during an attempt are
    // ignored.
    if (m_state.status() != VpnStatus::Disconnected) {
        co_return;
    }
    publish(m_state.copyWith({.status = VpnStatus::Connecting}));
    auto pause = pauseFor(this, m_timings.controlCenterDelay);
    co_await pause;
    auto connecting = connect(preferredServerOrNull());
    co_await connecting;
}

// ---- Entry points for screens ----

void VpnNotifier::toggleConnection() {
    // The task is started and not awaited.
    auto task = toggle();
    Q_UNUSED(task);
}

QString VpnNotifier::takeCrashLog() {
    // Returns an empty string when no log is stored. Reading clears the stored log.
    return popCrashLog().value_or(QString());
}

QVariant VpnNotifier::lastServer() const {
    const std::optional<Server> server = loadLastServer();
    // Returns null when no server is stored or the stored data does not parse.
    return server ? QVariant::fromValue(*server) : QVariant();
}

} // namespace velmoran
