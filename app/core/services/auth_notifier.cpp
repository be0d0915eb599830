/*
 * Holds the signed-in state that QML observes and runs every way of entering or leaving it:
 * automatic sign-in with a stored token, email and password, registration, an external token, and
 * a server response. m_state changes only through publish, which emits stateChanged, and updates
 * are mostly copyWith of the current state. Successful sign-ins cache the profile and start a
 * heartbeat timer with the device id. The API client calls forceSignOut when it reports an
 * unauthorized session. logout counts the sign-outs in progress so that settle() can wait for them
 * from synchronous code, up to a time bound.
 */
#include "core/services/auth_notifier.h"

#include "app_container.h"
#include "core/api/api_client.h"
#include "core/platform/method_channel.h"
#include "core/services/subscription_reminders.h"
#include "core/storage/preferences.h"
#include "core/storage/storage_service.h"
#include "core/utils/device_info_helper.h"
#include "core/utils/json_decoder.h"
#include "core/utils/time_limit.h"

#include <QEventLoop>
#include <QJSEngine>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace velmoran {
namespace {

Q_LOGGING_CATEGORY(lcAuth, "velmoran.auth")

const QString genericMessage = QStringLiteral("Произошла ошибка. Попробуйте снова.");

// Failures of the caller's own bounds or of the answer's shape are not transport failures.
std::optional<ApiFailure> transportFailure(const ApiFailure &failure) {
    // TypeError and TimeLimit map to no failure, so parseError shows the generic message instead
    // of any server text.
    if (failure.kind == ApiFailureKind::TypeError || failure.kind == ApiFailureKind::TimeLimit) {
        return std::nullopt;
    }
    return failure;
}

// The answer's "error" member in its text form; no value when absent or null.
std::optional<QString> errorMember(const QVariant &body) {
    if (body.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    // A body that is not a map has no error member. A string is used as is, objects and arrays
    // become compact JSON, and other scalars go through QVariant's text conversion.
    const QVariant error = body.toMap().value(QStringLiteral("error"));
    switch (error.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return std::nullopt;
    case QMetaType::QString:
        return error.toString();
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return QString::fromUtf8(QJsonDocument::fromVariant(error).toJson(QJsonDocument::Compact));
    default:
        return error.toString();
    }
}

// The "data" member of a whole answer, when it is an object.
std::optional<QVariantMap> dataOf(const ApiResult<QVariantMap> &answer) {
    // A failed answer, and a data member that is missing or not an object, both give no value.
    if (!answer.ok()) {
        return std::nullopt;
    }
    const QVariant data = answer.value().value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return data.toMap();
}

QString toJsonText(const QVariantMap &object) {
    return QString::fromUtf8(QJsonDocument::fromVariant(object).toJson(QJsonDocument::Compact));
}

} // namespace

AuthNotifier::AuthNotifier(ApiClient &api, StorageService &storage, PreferencesStore &preferences,
                           MethodChannel &vpnChannel, SubscriptionReminders &reminders,
                           Timings timings, QObject *parent)
    : QObject(parent), m_api(api), m_storage(storage), m_preferences(preferences),
      m_vpnChannel(vpnChannel), m_reminders(reminders), m_timings(timings) {
    m_heartbeat.setInterval(m_timings.sessionHeartbeat);
    // Each tick sends the device id stored by the last startHeartbeat; the request task is dropped
    // without being awaited.
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        auto beat = m_api.heartbeat(m_heartbeatDeviceId);
        Q_UNUSED(beat); // failures of a heartbeat are ignored
    });
    // An unauthorized session reported by the API clears the stored session and publishes the
    // signed-out state; the destructor removes this callback before the notifier goes away.
    m_api.setUnauthorizedSessionCallback([this]() -> QCoro::Task<> { return forceSignOut(); });
}

AuthNotifier::~AuthNotifier() {
    m_heartbeat.stop();
    m_api.setUnauthorizedSessionCallback({});
}

AuthNotifier *AuthNotifier::create(QQmlEngine *, QJSEngine *) {
    // The QML singleton is the container's own notifier; C++ ownership keeps the QML engine from
    // deleting it.
    AuthNotifier *auth = &AppContainer::instance().auth();
    QJSEngine::setObjectOwnership(auth, QJSEngine::CppOwnership);
    return auth;
}

void AuthNotifier::publish(AuthState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

std::optional<AuthState> AuthNotifier::stateFromProfile(const QVariantMap &profile,
                                                        std::optional<bool> isLoading) const {
    // Gives no state when the user cannot be read, or when a subscription is present, not null and
    // unreadable; a non-map subscription other than null also counts as unreadable.
    const auto user = User::fromJson(profile);
    if (!user) {
        qCWarning(lcAuth) << "profile unreadable:" << user.error().message;
        return std::nullopt;
    }
    // A missing or null subscription leaves change.subscription unset.
    AuthState::Change change{.user = user.value(), .isLoading = isLoading};
    const QVariant subscription = profile.value(QStringLiteral("subscription"));
    if (subscription.typeId() == QMetaType::QVariantMap) {
        const auto parsed = Subscription::fromJson(subscription.toMap());
        if (!parsed) {
            qCWarning(lcAuth) << "subscription unreadable:" << parsed.error().message;
            return std::nullopt;
        }
        change.subscription = parsed.value();
    } else if (subscription.isValid() && subscription.typeId() != QMetaType::Nullptr) {
        return std::nullopt;
    }
    return m_state.copyWith(change);
}

std::optional<AuthState> AuthNotifier::stateFromResult(const QVariantMap &result) const {
    const QVariant user = result.value(QStringLiteral("user"));
    if (user.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    QVariantMap profile = user.toMap();
    // Login answers carry the subscription beside the user; it is folded into the profile so
    // stateFromProfile reads a single shape.
    profile.insert(QStringLiteral("subscription"), result.value(QStringLiteral("subscription")));
    return stateFromProfile(profile, false);
}

QCoro::Task<bool> AuthNotifier::cacheProfile(QVariantMap profile) {
    auto save = m_storage.saveProfileCache(toJsonText(profile));
    const Done saved = co_await save;
    co_return saved.ok();
}

QCoro::Task<std::optional<QString>> AuthNotifier::readDeviceId() {
    auto read = m_storage.getDeviceId();
    const Result<QString> id = co_await read;
    co_return id.ok() ? std::optional(id.value()) : std::nullopt;
}

void AuthNotifier::saveLoginFlag(bool value) {
    // A Preferences wrapper over the borrowed store is created for each call.
    Preferences(m_preferences).setIsLoggedIn(value);
}

void AuthNotifier::startHeartbeat(QString deviceId) {
    // Stopping first restarts the period, so a later sign-in replaces both the old schedule and
    // the old device id.
    m_heartbeat.stop();
    m_heartbeatDeviceId = std::move(deviceId);
    m_heartbeat.start(); // no immediate beat: the first goes out one period after sign-in
}

void AuthNotifier::scheduleNotifications(const std::optional<Subscription> &subscription) {
    if (subscription && subscription->isActive()) {
        m_reminders.schedule(subscription->endDate());
    } else {
        // Nothing to remind of: reminders left from an earlier subscription would be untrue.
        m_reminders.cancelAll();
    }
}

void AuthNotifier::failSignIn(const std::optional<ApiFailure> &failure) {
    publish(m_state.copyWith({.isLoading = false, .error = parseError(failure)}));
}

QCoro::Task<bool> AuthNotifier::tryAutoLogin() {
    // A token check that takes longer than tokenCheckLimit is treated like having no token.
    auto tokenCheck = awaitWithin(m_storage.hasToken(), m_timings.tokenCheckLimit);
    const std::optional<Result<bool>> hasToken = co_await tokenCheck;
    if (!hasToken || !hasToken->ok() || !hasToken->value()) {
        publish(m_state.copyWith({.isLoading = false}));
        co_return false;
    }
    publish(m_state.copyWith({.isLoading = true}));

    auto fetch = m_api.getProfile(m_api.timings().profileLimit);
    const ApiResult<QVariantMap> answer = co_await fetch;
    const auto profile = dataOf(answer);
    // An unreadable answer must not replace a good cached profile: it is checked first.
    if (profile && stateFromProfile(*profile, false)) {
        auto save = cacheProfile(*profile);
        const bool cached = co_await save;
        auto deviceRead = readDeviceId();
        const std::optional<QString> deviceId = co_await deviceRead;
        // The profile is parsed again after the awaits because copyWith builds on m_state, which
        // may have changed while they ran.
        const auto next = stateFromProfile(*profile, false);
        // The cache write, the device id and the state must all succeed; otherwise the fresh
        // profile is not published and the cached profile is tried instead.
        if (cached && next && deviceId) {
            publish(*next);
            startHeartbeat(*deviceId);
            scheduleNotifications(m_state.subscription());
            saveLoginFlag(true);
            co_return true;
        }
    }
    // The cache is tried even when the fetch failed, so a start without network can still sign in
    // from the cache, but without a heartbeat.
    auto restore = restoreFromCache();
    if (co_await restore) {
        co_return true;
    }
    // Reached only when the cache could not be used. The stored session is forgotten only if the
    // server answered 401 or DEVICE_REMOVED; any other failure keeps the token for the next start.
    const bool rejected = !answer.ok() && answer.failure().hasAnswer() &&
                          (answer.failure().statusCode == 401 ||
                           answer.failure().errorText() == QStringLiteral("DEVICE_REMOVED"));
    if (rejected) {
        auto forget = forgetSession();
        co_await forget;
    }
    publish(AuthState::signedOutState());
    co_return false;
}

QCoro::Task<bool> AuthNotifier::restoreFromCache() {
    auto read = m_storage.getProfileCache();
    const Result<std::optional<QString>> cached = co_await read;
    // A read error and an absent cache both mean there is nothing to restore.
    if (!cached.ok() || !cached.value()) {
        co_return false;
    }
    const auto decoded = JsonDecoder::decode(cached.value()->toUtf8());
    if (!decoded.ok() || decoded.value().typeId() != QMetaType::QVariantMap) {
        co_return false;
    }
    const auto next = stateFromProfile(decoded.value().toMap(), false);
    if (!next) {
        co_return false;
    }
    publish(*next);
    co_return true;
}

QCoro::Task<> AuthNotifier::forgetSession() {
    auto dropToken = m_storage.deleteToken();
    // The profile cache is deleted even if deleting the token failed; both outcomes are ignored.
    const Done tokenGone = co_await dropToken;
    auto dropProfile = m_storage.deleteProfileCache();
    const Done profileGone = co_await dropProfile;
    Q_UNUSED(tokenGone);
    Q_UNUSED(profileGone);
}

AuthState AuthNotifier::setLoading() {
    publish(m_state.copyWith({.isLoading = false}));
    return m_state;
}

QCoro::Task<> AuthNotifier::refreshProfile() {
    auto fetch = m_api.getProfile(m_api.timings().profileLimit);
    const ApiResult<QVariantMap> answer = co_await fetch;
    const auto profile = dataOf(answer);
    // The profile is checked before caching, so an unreadable answer never overwrites the cache;
    // no isLoading value is passed with the change.
    if (!profile || !stateFromProfile(*profile, std::nullopt)) {
        co_return; // every failure leaves the state as it is
    }
    auto save = cacheProfile(*profile);
    co_await save;
    if (const auto next = stateFromProfile(*profile, std::nullopt)) {
        publish(*next);
    }
}

QCoro::Task<bool> AuthNotifier::login(QString email, QString password) {
    publish(m_state.copyWith({.isLoading = true}));
    auto deviceRead = readDeviceId();
    const std::optional<QString> deviceId = co_await deviceRead;
    // Without a device id the server cannot be asked, so the generic message is shown.
    if (!deviceId) {
        failSignIn(std::nullopt);
        co_return false;
    }
    const QString deviceName = DeviceInfoHelper().getDeviceName();
    auto request = m_api.login(email, password, *deviceId, deviceName);
    const ApiResult<QVariantMap> answer = co_await request;
    if (!answer.ok()) {
        // Transport failures reach parseError; TypeError and TimeLimit fall back to the generic
        // message.
        failSignIn(transportFailure(answer.failure()));
        co_return false;
    }
    const QVariantMap result = dataOf(answer).value_or(QVariantMap());
    const QVariant token = result.value(QStringLiteral("token"));
    // A text token and a readable user are both required before anything is stored.
    if (token.typeId() != QMetaType::QString || !stateFromResult(result)) {
        failSignIn(std::nullopt);
        co_return false;
    }
    auto saveToken = m_storage.saveToken(token.toString());
    const Done tokenSaved = co_await saveToken;
    QVariantMap profile = result.value(QStringLiteral("user")).toMap();
    profile.insert(QStringLiteral("subscription"), result.value(QStringLiteral("subscription")));
    auto saveProfile = cacheProfile(profile);
    const bool profileSaved = co_await saveProfile;
    const auto next = stateFromResult(result);
    // Sign-in fails if either save failed or the state cannot be built.
    if (!tokenSaved.ok() || !profileSaved || !next) {
        failSignIn(std::nullopt);
        co_return false;
    }
    publish(*next);
    startHeartbeat(*deviceId);
    saveLoginFlag(true);
    co_return true;
}

QCoro::Task<bool> AuthNotifier::registerAccount(QString email, QString password, QString name) {
    publish(m_state.copyWith({.isLoading = true}));
    auto request = m_api.registerAccount(email, password, name);
    const ApiResult<QVariantMap> answer = co_await request;
    if (!answer.ok()) {
        failSignIn(transportFailure(answer.failure()));
        co_return false;
    }
    // A missing data object yields an empty map, so the token check below fails.
    const QVariant token = dataOf(answer).value_or(QVariantMap()).value(QStringLiteral("token"));
    if (token.typeId() != QMetaType::QString) {
        failSignIn(std::nullopt);
        co_return false;
    }
    auto saveToken = m_storage.saveToken(token.toString());
    const Done saved = co_await saveToken;
    if (!saved.ok()) {
        failSignIn(std::nullopt);
        co_return false;
    }
    // After storing the registration token, sign-in runs with the same credentials, which reads
    // the device id and stores the token from the login answer.
    auto signIn = login(email, password);
    const bool signedIn = co_await signIn;
    co_return signedIn;
}

QCoro::Task<bool> AuthNotifier::loginWithToken(QString token) {
    publish(m_state.copyWith({.isLoading = true}));
    std::optional<ApiFailure> failure;
    bool succeeded = false;
    auto saveToken = m_storage.saveToken(token);
    const Done saved = co_await saveToken;
    auto deviceRead = readDeviceId();
    const std::optional<QString> deviceId = co_await deviceRead;
    if (saved.ok() && deviceId) {
        // 401 suppression is on only around the device registration and the profile fetch, and is
        // switched off again on the success path as well as the failure path.
        m_api.setSuppress401(true);
        auto registration = m_api.registerDevice(*deviceId, DeviceInfoHelper().getDeviceName());
        const ApiDone registered = co_await registration; // a failure here does not stop sign-in
        Q_UNUSED(registered);
        auto fetch = m_api.getProfile();
        const ApiResult<QVariantMap> answer = co_await fetch;
        m_api.setSuppress401(false);
        const auto profile = dataOf(answer);
        if (profile && stateFromProfile(*profile, false)) {
            auto save = cacheProfile(*profile);
            const bool cached = co_await save;
            const auto next = stateFromProfile(*profile, false);
            if (cached && next) {
                publish(*next);
                startHeartbeat(*deviceId);
                saveLoginFlag(true);
                succeeded = true;
            }
        } else if (!answer.ok()) {
            failure = transportFailure(answer.failure());
        }
    }
    if (succeeded) {
        co_return true;
    }
    m_api.setSuppress401(false);
    // The token saved above is removed on every failure, so it is not used at the next automatic
    // sign-in.
    auto drop = m_storage.deleteToken();
    const Done dropped = co_await drop;
    Q_UNUSED(dropped);
    failSignIn(failure);
    co_return false;
}

QCoro::Task<> AuthNotifier::loginFromResponse(QVariantMap result) {
    auto deviceRead = readDeviceId();
    const std::optional<QString> deviceId = co_await deviceRead;
    const auto next = stateFromResult(result);
    // Both the device id and a readable user and subscription are needed; otherwise the generic
    // message is shown.
    if (!deviceId || !next) {
        failSignIn(std::nullopt);
        co_return;
    }
    publish(*next);
    startHeartbeat(*deviceId);
    scheduleNotifications(m_state.subscription());
}

void AuthNotifier::settle(std::chrono::milliseconds bound) {
    // Returns at once when no sign-out is running; otherwise runs a local event loop until
    // signOutSettled is emitted or bound elapses, whichever comes first.
    if (m_pendingSignOuts == 0) {
        return;
    }
    QEventLoop loop;
    connect(this, &AuthNotifier::signOutSettled, &loop, &QEventLoop::quit);
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
}

QCoro::Task<> AuthNotifier::logout() {
    // The counter lets overlapping sign-outs settle together: only the one that brings it back to
    // zero emits signOutSettled.
    ++m_pendingSignOuts;
    m_heartbeat.stop();
    m_api.setSuppress401(false);
    // The visible state changes before any storage work, so the UI shows signed out even while the
    // deletes run; each delete is cut off after logoutDeleteLimit.
    publish(AuthState::signedOutState());
    saveLoginFlag(false);
    auto clearWidget = m_vpnChannel.invokeMethod(QStringLiteral("clearWidgetData"));
    Q_UNUSED(clearWidget); // not awaited; this host does not implement it
    auto dropToken = awaitWithin(m_storage.deleteToken(), m_timings.logoutDeleteLimit);
    co_await dropToken;
    auto dropProfile = awaitWithin(m_storage.deleteProfileCache(), m_timings.logoutDeleteLimit);
    co_await dropProfile;
    m_reminders.cancelAll();
    if (--m_pendingSignOuts == 0) {
        Q_EMIT signOutSettled();
    }
}

QCoro::Task<> AuthNotifier::forceSignOut() {
    auto forget = forgetSession();
    // Unlike logout, this leaves the heartbeat, the login flag and the reminders as they are.
    co_await forget;
    publish(AuthState::signedOutState());
}

void AuthNotifier::signOut() {
    // An entry point for callers that cannot await; settle() can wait for the sign-out to finish.
    auto task = logout();
    Q_UNUSED(task);
}

QString AuthNotifier::parseError(const std::optional<ApiFailure> &failure) {
    if (!failure) {
        return genericMessage;
    }
    if (const auto error = errorMember(failure->body)) {
        // DEVICE_LIMIT_REACHED may carry the limit after its last colon; without a colon, 5 is
        // shown. Example: "DEVICE_LIMIT_REACHED:3" gives 3.
        if (error->startsWith(QStringLiteral("DEVICE_LIMIT_REACHED"))) {
            const qsizetype colon = error->lastIndexOf(QLatin1Char(':'));
            const QString limit = colon >= 0 ? error->mid(colon + 1) : QStringLiteral("5");
            return QStringLiteral("Достигнут лимит устройств (%1). Войдите на другом устройстве и "
                                  "удалите лишние в разделе \"Устройства\".")
                .arg(limit);
        }
        if (*error == QStringLiteral("DEVICE_REMOVED")) {
            return QStringLiteral("Это устройство было удалено. Войдите снова.");
        }
        // Any other error text from the server is shown unchanged.
        return *error;
    }
    // Only failures without an error member reach here; an unreachable server gets its own
    // message, and everything else gets the generic one.
    if (failure->isUnreachable()) {
        return QStringLiteral("Нет соединения с сервером");
    }
    return genericMessage;
}

} // namespace velmoran
