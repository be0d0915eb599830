/*
 * Serves the server list, the plans, a per-account tunnel configuration and promo redemption. Each
 * handler does its database work in one Database::transact call, so that work runs under the
 * connection lock and is committed or rolled back as a whole. Only the configuration handler does
 * more work after the lock is released.
 */
#include "catalog_routes.h"

#include "api_error.h"
#include "clock.h"
#include "config_builder.h"
#include "database.h"
#include "http_service.h"
#include "json_body.h"
#include "log.h"
#include "server_engine.h"
#include "request_fields.h"
#include "services.h"

#include <QJsonObject>

namespace velmoran::backend {


void CatalogRoutes::install(HttpService &http)
{
    // memberHandler binds each member function to this object, so this object must live as long as
    // the routes it registers.
    const auto bound = [this](auto handler) { return memberHandler(this, handler); };
    http.get("/api/servers", bound(&CatalogRoutes::servers));
    http.get("/api/subscription/plans", bound(&CatalogRoutes::plans));
    http.get("/api/config", bound(&CatalogRoutes::config));
    http.post("/api/promo/apply", bound(&CatalogRoutes::applyPromo));
}

Reply CatalogRoutes::servers(const httplib::Request &)
{
    return m_s.db.transact([&] { return Reply::ok(m_s.catalog.serversJson()); });
}

Reply CatalogRoutes::plans(const httplib::Request &)
{
    return m_s.db.transact([&] { return Reply::ok(m_s.catalog.plansJson()); });
}

Reply CatalogRoutes::config(const httplib::Request &request)
{
    ConfigRequest wanted;
    wanted.excludedDomains = queryList(request, "excluded");
    wanted.excludedPackages = queryList(request, "packages");
    // Only the exact text true turns the kill switch on; any other value or a missing parameter
    // leaves it off.
    wanted.killSwitch = request.get_param_value("killSwitch") == "true";
    const QString serverId = QString::fromUtf8(request.get_param_value("serverId")).trimmed();
    // Read before the transaction to keep the lock short; it stays empty when no server engine is
    // present.
    const QString trusted = m_s.serverEngine ? m_s.serverEngine->certificatePem() : QString();
    QString admitted;
    Reply reply = m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        const auto subscription = m_s.users.subscription(session.userId);
        if (!subscription || !subscription->isActive(Clock::now()))
            return Reply::failure(403, QStringLiteral("SUBSCRIPTION_EXPIRED"));
        // An empty serverId lets the catalog choose. When no server comes back, the reply is 503
        // if the catalog was choosing and 404 if a named server was asked for.
        const auto server = serverId.isEmpty() ? m_s.catalog.choose() : m_s.catalog.server(serverId);
        if (!server) {
            return serverId.isEmpty()
                ? Reply::failure(503, QStringLiteral("Нет доступных серверов"))
                : Reply::failure(404, QStringLiteral("Сервер не найден"));
        }
        // Kept for the admit step below; it is set only after every check above has passed.
        admitted = m_s.users.vlessUuid(session.userId);
        const QJsonObject document = ConfigBuilder::build(admitted, *server, wanted, trusted);
        return Reply::ok(QJsonObject{
            {QStringLiteral("config"), document},
            {QStringLiteral("serverInfo"), server->toJson()},
        });
    });
    // Outside the transaction: a new account restarts the servers, which takes a moment. The
    // configuration works the moment the client has it.
    if (m_s.serverEngine && !admitted.isEmpty() && !m_s.serverEngine->admit(admitted))
        Log::line(QStringLiteral("the servers do not serve the new account"));
    return reply;
}

Reply CatalogRoutes::applyPromo(const httplib::Request &request)
{
    const QString code = JsonBody::parse(request.body).text(QStringLiteral("code"), 64);
    return m_s.db.transact([&] {
        const Session session = m_s.authenticate(request);
        return Reply::ok(m_s.promos.apply(session.userId, code));
    });
}

} // namespace velmoran::backend
