/*
 * Drives the join screen. join() starts runJoin for the current token, which reads this device's
 * id, redeems the token with the backend and checks the answer's shape. It then stores the session
 * token and then the profile, and signs in through the auth service. Each failure on the way ends
 * in fail(), which sets the shown message and clears loading. setToken bumps a generation count,
 * and a running join reports a failure only while the controller exists and that count is
 * unchanged.
 */
#include "join_controller.h"

#include "backend_error.h"

#include "core/api/api_client.h"
#include "core/services/auth_notifier.h"
#include "core/storage/storage_service.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcJoin, "velmoran.join")

// The profile record the session caches: the user with its subscription (null included).
std::optional<QString> profileFrom(const QVariantMap &data) {
    // Without a user map there is no profile, and runJoin treats the whole answer as unusable.
    const QVariant user = data.value(QStringLiteral("user"));
    if (user.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    QVariantMap profile = user.toMap();
    const QVariant subscription = data.value(QStringLiteral("subscription"));
    // A missing subscription is stored as null, so a data map holding only user {"id":1} yields
    // {"id":1,"subscription":null} as compact JSON.
    profile.insert(QStringLiteral("subscription"),
                   subscription.isValid() ? subscription : QVariant::fromValue(nullptr));
    return QString::fromUtf8(QJsonDocument::fromVariant(profile).toJson(QJsonDocument::Compact));
}
} // namespace

JoinController::JoinController(QObject *parent)
    : JoinController(DevicesContext::fromContainer(), parent) {}

JoinController::JoinController(DevicesContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)) {}

void JoinController::setToken(const QString &token) {
    if (token == m_token) {
        return;
    }
    // Another link opens the same screen: it starts afresh for the new token. A join already
    // sent for the old one still signs in if it succeeds; only its failure is not shown.
    ++m_generation;
    m_token = token;
    // Loading is cleared so join() is accepted for the new token even while a request for the old
    // one is still out.
    m_loading = false;
    m_error.clear();
    Q_EMIT tokenChanged();
    Q_EMIT changed();
}

QString JoinController::messageFor(const std::optional<ApiFailure> &failure) {
    const QString generic = QStringLiteral("Ошибка");
    if (!failure) {
        return generic;
    }
    const QString text = BackendError::text(*failure);
    if (text.isEmpty()) {
        return generic;
    }
    // Known backend texts are reworded. Any text beginning with DEVICE_LIMIT_REACHED counts as the
    // device limit, whatever follows the code.
    if (text == QStringLiteral("Ссылка уже была использована")) {
        return QStringLiteral("Эта ссылка уже была использована");
    }
    if (text == QStringLiteral("Ссылка истекла")) {
        return QStringLiteral("QR-код истёк. Попросите новый");
    }
    if (text.startsWith(QStringLiteral("DEVICE_LIMIT_REACHED"))) {
        return QStringLiteral("На этом аккаунте достигнут лимит устройств");
    }
    return text; // "Недействительная ссылка" included: shown as it is
}

void JoinController::join() {
    if (m_loading) {
        return;
    }
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    // Token and generation are passed by value, so a later setToken changes neither this request's
    // token nor the generation it checks against.
    auto joining = runJoin(m_token, m_generation);
    Q_UNUSED(joining);
}

QCoro::Task<> JoinController::runJoin(QString token, quint64 generation) {
    QPointer<JoinController> self(this);
    // Signing in replaces this screen: keep what is needed beyond its life.
    const DevicesContext context = m_context;
    // The local context copy keeps api, storage and auth reachable after this object is destroyed;
    // only fail() needs the object itself.
    auto reading = context.readDeviceId();
    const Result<QString> deviceId = co_await reading;
    if (!deviceId.ok()) {
        // self is tested first, so m_generation is never read once the controller is gone.
        if (self && generation == m_generation) {
            fail(std::nullopt);
        }
        co_return;
    }
    auto asking = context.api->joinWithShareToken(token, deviceId.value(), deviceName);
    const ApiResult<QVariantMap> answer = co_await asking;
    if (!answer.ok()) {
        if (self && generation == m_generation) {
            fail(answer.failure());
        }
        co_return;
    }
    const QVariant dataValue = answer->value(QStringLiteral("data"));
    // A data value that is not a map gives an empty map here, so the token lookup fails as well
    // and the shape check below rejects it.
    const QVariantMap data = dataValue.toMap();
    const QVariant sessionToken = data.value(QStringLiteral("token"));
    const std::optional<QString> profile = profileFrom(data);
    if (dataValue.typeId() != QMetaType::QVariantMap || sessionToken.typeId() != QMetaType::QString ||
        sessionToken.toString().isEmpty() || !profile) {
        qCWarning(lcJoin) << "join answer without a session token or user";
        if (self && generation == m_generation) {
            fail(std::nullopt);
        }
        co_return;
    }
    // The session token is stored before the profile, and sign-in starts only after both saves
    // succeed.
    auto savingToken = context.storage->saveToken(sessionToken.toString());
    const Done tokenSaved = co_await savingToken;
    if (!tokenSaved.ok()) {
        qCWarning(lcJoin).noquote() << "session token not stored:" << tokenSaved.error().message;
        if (self && generation == m_generation) {
            fail(std::nullopt);
        }
        co_return;
    }
    auto savingProfile = context.storage->saveProfileCache(*profile);
    const Done profileSaved = co_await savingProfile;
    if (!profileSaved.ok()) {
        qCWarning(lcJoin).noquote() << "profile not cached:" << profileSaved.error().message;
        if (self && generation == m_generation) {
            fail(std::nullopt);
        }
        co_return;
    }
    // The session state reports the outcome and the redirect moves on from this screen.
    auto signingIn = context.auth->loginWithToken(sessionToken.toString());
    // On success loading stays set; nothing here clears it, and the redirect moves on from this
    // screen.
    const bool signedIn = co_await signingIn;
    Q_UNUSED(signedIn);
}

void JoinController::fail(const std::optional<ApiFailure> &failure) {
    if (failure) {
        qCInfo(lcJoin).noquote() << "join failed:" << failure->message;
    }
    m_error = messageFor(failure);
    m_loading = false;
    Q_EMIT changed();
}

} // namespace velmoran
