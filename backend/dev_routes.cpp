/*
 * Serves local-only helpers: the latest mail-outbox code for an address, a Telegram sign-in or
 * binding driven by a caller-given Telegram id, and configured files read from disk. install binds
 * the member handlers into HttpService, and each handler reaches shared state through the Services
 * reference m_s. The outbox and callback handlers refuse any non-loopback peer with ApiError 403
 * before they touch anything, while the file routes make no such check.
 */
#include "dev_routes.h"

#include "api_error.h"
#include "database.h"
#include "http_service.h"
#include "options.h"
#include "outbox.h"
#include "services.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

namespace velmoran::backend {

namespace {

// The refusal is thrown so that HttpService::respond turns it into a JSON 403 reply, and handlers
// need no status checks.
void requireLoopback(const httplib::Request &request)
{
    if (!HttpService::isLoopback(request))
        throw ApiError(403, QStringLiteral("Доступно только с этого компьютера"));
}

} // namespace

void DevRoutes::install(HttpService &http)
{
    // Wraps a member function pointer into a Handler that captures this, so the DevRoutes object
    // must outlive the server's routes.
    const auto bound = [this](auto handler) { return memberHandler(this, handler); };
    // The same handler answers under both paths.
    http.get("/dev/outbox", bound(&DevRoutes::outbox));
    http.get("/api/dev/outbox", bound(&DevRoutes::outbox));
    http.get("/auth/callback", bound(&DevRoutes::telegramCallback));
    installFiles(http);
}

Reply DevRoutes::outbox(const httplib::Request &request)
{
    requireLoopback(request);
    const QString email = normalizedEmail(Services::queryParameter(request, "email", 254));
    const auto code = m_s.outbox.latest(email);
    // A missing code is answered with a 404 reply instead of an exception.
    if (!code)
        return Reply::failure(404, QStringLiteral("Писем нет"));
    return Reply::ok(QJsonObject{{QStringLiteral("code"), *code}});
}

// Telegram's page sends the browser here once the user confirmed. The stand-in cannot ask
// Telegram who that was, so the confirmed id arrives as "telegramId" and only loopback callers
// (the tests, the demo) may play Telegram's part.
Reply DevRoutes::telegramCallback(const httplib::Request &request)
{
    requireLoopback(request);
    // The id must be 1 to 20 ASCII digits, so an empty or mixed value such as "12a" is refused
    // with 400.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    const QString telegramId = Services::queryParameter(request, "telegramId", 20);
    if (!digits.match(telegramId).hasMatch())
        throw ApiError(400, QStringLiteral("Некорректный telegramId"));
    // A non-empty state selects binding the Telegram id to the account behind that state; a
    // missing or blank state signs in instead.
    const QString state = QString::fromUtf8(request.get_param_value("state")).trimmed();
    if (!state.isEmpty()) {
        m_s.db.transact([&] {
            m_s.telegram.bind(state, telegramId);
            return true;
        });
        return Reply::redirect(QStringLiteral("velmoran://bind-telegram-done"));
    }
    const QString token = m_s.db.transact([&] {
        // Resolving the account and issuing the session token happen in one transaction, so the
        // token is returned only when both succeed.
        return m_s.sessions.issue(m_s.telegram.signIn(telegramId), std::nullopt);
    });
    // The token is appended unchanged to the custom-scheme URL, so the app reads it from the
    // query.
    return Reply::redirect(QStringLiteral("velmoran://auth?token=") + token);
}

void DevRoutes::installFiles(HttpService &http)
{
    // Adds one raw GET route per configured URL path; the file is opened on every request, so
    // changes on disk show without a restart.
    for (const auto &[urlPath, file] : m_s.options.servedFiles) {
        // The lambda captures its own copy of the path instead of referring into the options map.
        const QString path = file;
        // Regex characters are escaped, so "/geo.dat" matches only itself and not "/geoXdat".
        http.getRaw(HttpService::literalPattern(urlPath.toStdString()),
                    [path](const httplib::Request &, httplib::Response &response) {
                        QFile source(path);
                        // A missing or unreadable file is answered with a JSON 404 instead of an
                        // empty body.
                        if (!source.open(QIODevice::ReadOnly)) {
                            Reply::failure(404, QStringLiteral("Файл не найден")).writeTo(response);
                            return;
                        }
                        const QByteArray content = source.readAll();
                        // Sent as raw bytes, whatever kind of file it is.
                        response.set_content(content.toStdString(), "application/octet-stream");
                    });
    }
}

} // namespace velmoran::backend
