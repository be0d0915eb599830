/*
 * HTTP handlers for sign-in, registration, profile, device limits, email binding and Telegram
 * binding, registered on HttpService by install(). Each handler parses and validates the body
 * first, then does its reads and writes inside m_s.db.transact calls. Slow or outward work stays
 * outside those calls: password hashing and verification, and mail delivery through the outbox.
 * Expected refusals come back as Reply::failure values, while ApiError is thrown where the work
 * has to be abandoned.
 */
#include "auth_routes.h"

#include "api_error.h"
#include "crypto.h"
#include "database.h"
#include "http_service.h"
#include "json_body.h"
#include "options.h"
#include "outbox.h"
#include "services.h"

#include <QJsonObject>

namespace velmoran::backend {

namespace {

// Enforced only at registration; login checks only maxPasswordLength.
constexpr int minPasswordLength = 8;
constexpr int maxPasswordLength = 1024;

// One text for an unknown email, an account without a password hash and a wrong password, so the
// reply does not tell them apart.
const QString wrongCredentials = QStringLiteral("Неверный email или пароль");

QJsonObject noData()
{
    return QJsonObject();
}

} // namespace

void AuthRoutes::install(HttpService &http)
{
    // Wraps each member function with this object through memberHandler, so the routes call back
    // into this instance.
    const auto bound = [this](auto handler) { return memberHandler(this, handler); };
    http.post("/api/auth/send-code", bound(&AuthRoutes::sendCode));
    http.post("/api/auth/verify-code", bound(&AuthRoutes::verifyCode));
    http.post("/api/auth/login", bound(&AuthRoutes::login));
    http.post("/api/auth/register", bound(&AuthRoutes::registerAccount));
    http.get("/api/auth/profile", bound(&AuthRoutes::profile));
    http.post("/api/auth/devices-preview", bound(&AuthRoutes::devicesPreview));
    http.del("/api/auth/devices-preview", bound(&AuthRoutes::deleteDevicePreview));
    http.post("/api/auth/bind-email/send-code", bound(&AuthRoutes::bindEmailSendCode));
    http.post("/api/auth/bind-email/verify", bound(&AuthRoutes::bindEmailVerify));
    http.post("/api/auth/telegram-bind-token", bound(&AuthRoutes::telegramBindToken));
    http.post("/api/auth/sync-bot-subscription", bound(&AuthRoutes::syncBotSubscription));
}

Reply AuthRoutes::sendCode(const httplib::Request &request)
{
    const QString email = Services::email(JsonBody::parse(request.body));
    // Delivery happens only after the transaction has returned the issued code.
    const QString code =
        m_s.db.transact([&] { return m_s.codes.issue(email, CodePurpose::SignIn); });
    m_s.outbox.deliver(email, code);
    return Reply::ok(noData());
}

Reply AuthRoutes::verifyCode(const httplib::Request &request)
{
    const JsonBody body = JsonBody::parse(request.body);
    const QString email = Services::email(body);
    const QString code = body.text(QStringLiteral("code"), 16);
    const DeviceInfo device = Services::deviceFromBody(body);
    return m_s.db.transact([&] {
        const CodeCheck check = m_s.codes.check(email, CodePurpose::SignIn, code);
        if (check != CodeCheck::Valid)
            return Reply::failure(401, EmailCodes::message(check));
        auto userId = m_s.users.idByEmail(email);
        // A valid code for an unknown email creates the account, so this endpoint both signs in
        // and signs up.
        if (!userId)
            userId = m_s.users.create(NewUser{email, {}, {}, {}, true});
        // A refused device leaves the code valid, so the limit dialog can use it.
        const QString token = m_s.signIn(*userId, device);
        // Runs for existing users as well, storing the email the code was just verified for.
        m_s.users.setEmail(*userId, email);
        m_s.codes.consume(email, CodePurpose::SignIn);
        return Reply::ok(m_s.users.signInResult(*userId, token));
    });
}

Reply AuthRoutes::login(const httplib::Request &request)
{
    const JsonBody body = JsonBody::parse(request.body);
    const QString email = normalizedEmail(body.text(QStringLiteral("email"), 254));
    const QString password = body.exactText(QStringLiteral("password"), maxPasswordLength);
    const DeviceInfo device = Services::deviceFromBody(body);
    // This first transaction only reads the id and hash. A missing user and a user without a hash
    // both yield nullopt and the same 401.
    const auto account = m_s.db.transact([&]() -> std::optional<std::pair<QString, QString>> {
        const auto userId = m_s.users.idByEmail(email);
        const auto hash = userId ? m_s.users.passwordHash(*userId) : std::nullopt;
        if (!hash)
            return std::nullopt;
        return std::pair(*userId, *hash);
    });
    // The slow hash runs outside the lock so other requests go on meanwhile.
    if (!account || !Crypto::verifyPassword(password, account->second))
        return Reply::failure(401, wrongCredentials);
    return m_s.db.transact([&] {
        const QString token = m_s.signIn(account->first, device);
        return Reply::ok(m_s.users.signInResult(account->first, token));
    });
}

Reply AuthRoutes::registerAccount(const httplib::Request &request)
{
    const JsonBody body = JsonBody::parse(request.body);
    const QString email = Services::email(body);
    const QString password = body.exactText(QStringLiteral("password"), maxPasswordLength);
    const auto name = body.optionalText(QStringLiteral("name"), 100);
    const auto device = Services::deviceFromHeaders(request);
    // size() counts UTF-16 code units, so four characters outside the basic plane already reach
    // eight.
    if (password.size() < minPasswordLength)
        throw ApiError(400, QStringLiteral("Пароль должен содержать не менее %1 символов")
                                .arg(minPasswordLength));
    // Hashed before the transaction and before the duplicate check, so a taken email still costs
    // one full hash.
    const QString hash = Crypto::hashPassword(password, m_s.options.passwordIterations);
    return m_s.db.transact([&] {
        if (m_s.users.idByEmail(email))
            return Reply::failure(409, QStringLiteral("Пользователь с таким email уже существует"));
        NewUser user{email, name && !name->isEmpty() ? name : std::nullopt, hash, {}, false};
        const QString userId = m_s.users.create(user);
        // Without device headers the token comes straight from sessions.issue with no device,
        // skipping signIn.
        const QString token = device ? m_s.signIn(userId, *device)
                                     : m_s.sessions.issue(userId, std::nullopt);
        return Reply::ok(m_s.users.signInResult(userId, token));
    });
}

Reply AuthRoutes::profile(const httplib::Request &request)
{
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        return Reply::ok(m_s.users.profileJson(session.userId));
    });
}

Reply AuthRoutes::devicesPreview(const httplib::Request &request)
{
    const JsonBody body = JsonBody::parse(request.body);
    const QString email = Services::email(body);
    const QString code = body.text(QStringLiteral("code"), 16);
    return m_s.db.transact([&] {
        // Same check as verifyCode, but nothing is consumed, so the code still works for the
        // sign-in that follows.
        const CodeCheck check = m_s.codes.check(email, CodePurpose::SignIn, code);
        if (check != CodeCheck::Valid)
            return Reply::failure(401, EmailCodes::message(check));
        const auto userId = m_s.users.idByEmail(email);
        // An unknown email yields an empty list, not an error.
        const QJsonArray devices = userId ? m_s.devices.list(*userId) : QJsonArray();
        return Reply::ok(QJsonObject{{QStringLiteral("devices"), devices}});
    });
}

Reply AuthRoutes::deleteDevicePreview(const httplib::Request &request)
{
    const JsonBody body = JsonBody::parse(request.body);
    const QString email = Services::email(body);
    const QString code = body.text(QStringLiteral("code"), 16);
    const QString deviceRow = body.text(QStringLiteral("deviceId"), 128);
    return m_s.db.transact([&] {
        const CodeCheck check = m_s.codes.check(email, CodePurpose::SignIn, code);
        if (check != CodeCheck::Valid)
            return Reply::failure(401, EmailCodes::message(check));
        const auto userId = m_s.users.idByEmail(email);
        // An unknown email and a row that remove() did not delete both answer 404.
        if (!userId || !m_s.devices.remove(*userId, deviceRow))
            return Reply::failure(404, QStringLiteral("Устройство не найдено"));
        return Reply::ok(noData());
    });
}

Reply AuthRoutes::bindEmailSendCode(const httplib::Request &request)
{
    const QString email = Services::email(JsonBody::parse(request.body));
    const QString code = m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        const auto owner = m_s.users.idByEmail(email);
        // Binding the caller's own email again is allowed; only another account's ownership
        // refuses, and the throw abandons the transaction before any code is issued.
        if (owner && *owner != session.userId)
            throw ApiError(409, QStringLiteral("Этот email уже привязан к другому аккаунту"));
        // The code is tied to the caller's user id, which bindEmailVerify passes to check again.
        return m_s.codes.issue(email, CodePurpose::BindEmail, session.userId);
    });
    m_s.outbox.deliver(email, code);
    return Reply::ok(noData());
}

Reply AuthRoutes::bindEmailVerify(const httplib::Request &request)
{
    const JsonBody body = JsonBody::parse(request.body);
    const QString email = Services::email(body);
    const QString code = body.text(QStringLiteral("code"), 16);
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        const CodeCheck check =
            m_s.codes.check(email, CodePurpose::BindEmail, code, session.userId);
        if (check != CodeCheck::Valid)
            return Reply::failure(400, EmailCodes::message(check));
        // Ownership is checked again because another account may have taken the email between
        // sending and verifying.
        const auto owner = m_s.users.idByEmail(email);
        if (owner && *owner != session.userId)
            return Reply::failure(409, QStringLiteral("Этот email уже привязан к другому аккаунту"));
        m_s.users.setEmail(session.userId, email);
        m_s.codes.consume(email, CodePurpose::BindEmail);
        return Reply::ok(m_s.users.profileJson(session.userId));
    });
}

Reply AuthRoutes::telegramBindToken(const httplib::Request &request)
{
    return m_s.db.transact([&] {
        // Requires a valid session; the issued state is tied to the caller's user id.
        const Session session = m_s.authenticate(request);
        return Reply::ok(QJsonObject{
            {QStringLiteral("state"), m_s.telegram.issueBindState(session.userId)}});
    });
}

Reply AuthRoutes::syncBotSubscription(const httplib::Request &request)
{
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        return Reply::ok(QJsonObject{
            {QStringLiteral("subscription"), m_s.telegram.syncBotSubscription(session.userId)}});
    });
}

} // namespace velmoran::backend
