#pragma once

#include "core/api/api_failure.h"
#include "core/services/auth_state.h"
#include "core/utils/timings.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <chrono>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class ApiClient;
class MethodChannel;
class PreferencesStore;
class StorageService;
class SubscriptionReminders;

// The one owner of the session: restores it at start, signs in by every route, keeps the
// device's presence alive with a heartbeat, and signs out.
class AuthNotifier final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Auth)
    QML_SINGLETON
    Q_PROPERTY(velmoran::AuthState state READ state NOTIFY stateChanged)

public:
    AuthNotifier(ApiClient &api, StorageService &storage, PreferencesStore &preferences,
                 MethodChannel &vpnChannel, SubscriptionReminders &reminders, Timings timings,
                 QObject *parent = nullptr);
    ~AuthNotifier() override;

    [[nodiscard]] static AuthNotifier *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] const AuthState &state() const noexcept { return m_state; }
    [[nodiscard]] bool heartbeatRunning() const { return m_heartbeat.isActive(); }

    [[nodiscard]] QCoro::Task<bool> tryAutoLogin();
    AuthState setLoading();
    [[nodiscard]] QCoro::Task<> refreshProfile();
    [[nodiscard]] QCoro::Task<bool> login(QString email, QString password);
    [[nodiscard]] QCoro::Task<bool> registerAccount(QString email, QString password, QString name);
    [[nodiscard]] QCoro::Task<bool> loginWithToken(QString token);
    [[nodiscard]] QCoro::Task<> loginFromResponse(QVariantMap result);
    [[nodiscard]] QCoro::Task<> logout();
    // What three 401 answers in a row lead to.
    [[nodiscard]] QCoro::Task<> forceSignOut();

    // Waits, at most `bound`, for a sign-out that is still removing the session from the stores,
    // so that quitting right after signing out does not leave the session behind.
    void settle(std::chrono::milliseconds bound);
    [[nodiscard]] bool signingOut() const noexcept { return m_pendingSignOuts > 0; }

    // The user's message for a failure; no value means a failure outside the transport.
    [[nodiscard]] static QString parseError(const std::optional<ApiFailure> &failure);

    // Entry points for screens.
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void stateChanged();
    void signOutSettled();

private:
    void publish(AuthState state);
    [[nodiscard]] std::optional<AuthState> stateFromProfile(const QVariantMap &profile,
                                                            std::optional<bool> isLoading) const;
    [[nodiscard]] std::optional<AuthState> stateFromResult(const QVariantMap &result) const;
    [[nodiscard]] QCoro::Task<bool> cacheProfile(QVariantMap profile);
    [[nodiscard]] QCoro::Task<bool> restoreFromCache();
    [[nodiscard]] QCoro::Task<> forgetSession();
    [[nodiscard]] QCoro::Task<std::optional<QString>> readDeviceId();
    void saveLoginFlag(bool value);
    void startHeartbeat(QString deviceId);
    void scheduleNotifications(const std::optional<Subscription> &subscription);
    void failSignIn(const std::optional<ApiFailure> &failure);

    ApiClient &m_api;
    StorageService &m_storage;
    PreferencesStore &m_preferences;
    MethodChannel &m_vpnChannel;
    SubscriptionReminders &m_reminders;
    Timings m_timings;
    AuthState m_state = AuthState::starting();
    QTimer m_heartbeat;
    QString m_heartbeatDeviceId;
    int m_pendingSignOuts = 0;
};

} // namespace velmoran
