#pragma once

#include "core/models/server.h"
#include "core/services/connection_supervisor.h"
#include "core/services/vpn_state.h"
#include "core/utils/result.h"
#include "core/utils/timings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class ApiClient;
class GeoipDownloader;
struct MethodCall;
class MethodChannel;
class MethodResult;
class PingNotifier;
class PreferencesStore;
class StorageService;

// The one connection controller (`vpnProvider`): turns a request to connect into the whole
// sequence (network test, server choice, configuration with its cached fallback, platform
// patching, rule-set refresh, tunnel start through the host), turns the host's events into
// state, supervises the live tunnel, and turns every failure into an error in the state.
class VpnNotifier final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Vpn)
    QML_SINGLETON
    Q_PROPERTY(velmoran::VpnState state READ state NOTIFY stateChanged)
    Q_PROPERTY(int status READ statusIndex NOTIFY stateChanged)

public:
    static inline const QString platformErrorPrefix = QStringLiteral("Ошибка платформы: ");
    static inline const QString noCacheMessage = QStringLiteral(
        "Нет подключения к серверу и нет кэша. Подключитесь к интернету для первого запуска.");

    VpnNotifier(ApiClient &api, StorageService &storage, PreferencesStore &preferences,
                MethodChannel &vpnChannel, PingNotifier &ping, GeoipDownloader &geoip,
                QString reachabilityHost, Timings timings, QObject *parent = nullptr);
    ~VpnNotifier() override;

    [[nodiscard]] static VpnNotifier *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] const VpnState &state() const noexcept { return m_state; }
    [[nodiscard]] const QList<Server> &servers() const noexcept { return m_servers; }
    [[nodiscard]] bool connectInProgress() const noexcept { return m_connectInProgress; }
    [[nodiscard]] const ConnectionSupervisor &supervisor() const noexcept { return m_supervisor; }

    // Connection control.
    [[nodiscard]] QCoro::Task<> toggle();
    // No server: the pinned or the fastest one. A call while another attempt runs is dropped.
    [[nodiscard]] QCoro::Task<> connect(std::optional<Server> server,
                                        std::optional<QString> switchNotice = std::nullopt);
    [[nodiscard]] QCoro::Task<> disconnect();
    void clearSwitchNotice();
    void setServers(QList<Server> servers);
    [[nodiscard]] std::optional<QString> popCrashLog();
    void stopAll();
    [[nodiscard]] QCoro::Task<bool> checkNetwork();
    // The configuration answer; falls back to the cached one when the backend fails or is slow.
    [[nodiscard]] QCoro::Task<Result<QVariantMap>> fetchConfig(QStringList excluded,
                                                               QStringList packages,
                                                               bool killSwitch,
                                                               std::optional<Server> server);

    // Server choice.
    [[nodiscard]] QList<Server> autoCandidates() const;
    [[nodiscard]] std::optional<Server> preferredServerOrNull() const;
    [[nodiscard]] std::optional<Server> loadLastServer() const;

    // Supervision.
    [[nodiscard]] QCoro::Task<> autoSwitch();
    [[nodiscard]] QCoro::Task<> rotateConnection();
    [[nodiscard]] QCoro::Task<> markConnectedFromBackground();
    [[nodiscard]] QCoro::Task<> connectFromControlCenter();
    // Starts the adoption of a running tunnel without waiting for it.
    void adoptRunningTunnel();

    // The configuration document with the members this platform must not get removed.
    [[nodiscard]] static QVariantMap patchConfigForPlatform(QVariantMap config);
    // The given server, else the one the answer's "serverInfo" describes, else none.
    [[nodiscard]] static std::optional<Server> resolveConnectedServer(
        const std::optional<Server> &server, const QVariantMap &serverInfo);

    // Entry points for screens.
    Q_INVOKABLE void toggleConnection();
    Q_INVOKABLE QString takeCrashLog();
    // The server of the latest connection attempt, or null.
    Q_INVOKABLE QVariant lastServer() const;
    Q_INVOKABLE void dismissSwitchNotice() { clearSwitchNotice(); }

Q_SIGNALS:
    void stateChanged();

private:
    struct Failure {
        bool platform = false; // already carries the platform-error prefix
        QString text;
    };
    struct ConfigAnswer {
        QVariantMap data;
        bool fresh = false; // from the backend, not from the cache
    };

    [[nodiscard]] QCoro::Task<std::optional<Failure>> attempt(std::optional<Server> server,
                                                              std::optional<QString> switchNotice);
    [[nodiscard]] QCoro::Task<std::optional<Server>> chooseServer();
    [[nodiscard]] QCoro::Task<Result<ConfigAnswer>> requestConfig(QStringList excluded,
                                                                  QStringList packages,
                                                                  bool killSwitch,
                                                                  std::optional<Server> server);
    [[nodiscard]] QCoro::Task<> cacheConfig(QVariantMap data);
    [[nodiscard]] QCoro::Task<std::optional<Failure>> callHost(QString method, QVariant arguments);
    void fail(const Failure &failure);
    void publish(VpnState state);
    void listenToNative();
    void handleHostCall(const MethodCall &call);
    void onTunnelUp();
    void startSupervision();
    void saveLastServer(const std::optional<Server> &server);
    void saveCrashLog(const QString &text);
    [[nodiscard]] std::optional<ConnectionSupervisor::Endpoint> probeTarget() const;
    [[nodiscard]] int statusIndex() const noexcept { return int(m_state.status()); }
    [[nodiscard]] static std::optional<Failure> failureOf(const QString &method,
                                                          const MethodResult &result);
    [[nodiscard]] static std::optional<Server> serverFromInfo(const QVariantMap &info,
                                                              bool withPort);

    ApiClient &m_api;
    StorageService &m_storage;
    PreferencesStore &m_preferences;
    MethodChannel &m_vpnChannel;
    PingNotifier &m_ping;
    GeoipDownloader &m_geoip;
    QString m_reachabilityHost;
    Timings m_timings;
    VpnState m_state;
    QList<Server> m_servers;
    bool m_connectInProgress = false;
    bool m_rotationInProgress = false;
    ConnectionSupervisor m_supervisor;
};

} // namespace velmoran
