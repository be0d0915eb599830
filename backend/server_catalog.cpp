/*
 * Reads servers and listed plans from the database and shapes them as JSON. serverColumns is a
 * SELECT prefix, ending in a space, that servers and server complete with ORDER BY or WHERE.
 * readServer maps its columns by index, so the column list and readServer must change together.
 * choose and serversJson both build on servers().
 */
#include "server_catalog.h"

#include "database.h"

#include <climits>

namespace velmoran::backend {

namespace {

const char *const serverColumns =
    "SELECT id, name, country, country_code, city, ip, port, protocol, ping_ms, server_name "
    "FROM servers ";

ServerRow readServer(const Statement &row)
{
    ServerRow server;
    server.id = row.text(0);
    server.name = row.text(1);
    server.country = row.text(2);
    server.countryCode = row.text(3);
    server.city = row.text(4);
    server.ip = row.text(5);
    server.port = int(row.integer(6));
    server.protocol = row.text(7);
    if (!row.isNull(8))
        server.pingMs = int(row.integer(8));
    server.serverName = row.text(9);
    return server;
}

} // namespace

QJsonObject ServerRow::toJson() const
{
    QJsonObject json{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("country"), country},
        {QStringLiteral("countryCode"), countryCode},
        {QStringLiteral("city"), city},
        {QStringLiteral("ip"), ip},
        {QStringLiteral("port"), port},
        {QStringLiteral("protocol"), protocol},
        {QStringLiteral("isReachable"), true},
    };
    // A missing ping is written as JSON null rather than left out.
    json.insert(QStringLiteral("pingMs"), pingMs ? QJsonValue(*pingMs) : QJsonValue());
    return json;
}

std::vector<ServerRow> ServerCatalog::servers() const
{
    // Ordering by position returns servers in the order the seed listed them.
    Statement row = m_db.query((std::string(serverColumns) + "ORDER BY position").c_str());
    std::vector<ServerRow> list;
    while (row.next())
        list.push_back(readServer(row));
    return list;
}

std::optional<ServerRow> ServerCatalog::server(const QString &id) const
{
    Statement row = m_db.query((std::string(serverColumns) + "WHERE id = ?").c_str(), id);
    return row.next() ? std::optional(readServer(row)) : std::nullopt;
}

std::optional<ServerRow> ServerCatalog::choose() const
{
    const std::vector<ServerRow> list = servers();
    const ServerRow *best = nullptr;
    for (const ServerRow &candidate : list) {
        // RU servers are skipped whatever the case of the country code.
        if (candidate.countryCode.toUpper() == QLatin1String("RU"))
            continue;
        // A missing ping ranks last, and the strict comparison keeps the earlier server on a tie.
        // With A (RU, 20 ms), B (DE, no ping) and C (NL, 80 ms), B is taken first and then C
        // replaces it, so C is chosen.
        const int ping = candidate.pingMs.value_or(INT_MAX);
        if (!best || ping < best->pingMs.value_or(INT_MAX))
            best = &candidate;
    }
    // best points into list, which lives until this point; the return copies the server.
    if (best)
        return *best;
    // If every server was skipped, the first in position order is used; an empty table gives
    // nothing.
    return list.empty() ? std::nullopt : std::optional(list.front());
}

void ServerCatalog::setPort(const QString &id, int port)
{
    // An unknown id changes no row.
    m_db.run("UPDATE servers SET port = ? WHERE id = ?", port, id);
}

QJsonArray ServerCatalog::serversJson() const
{
    QJsonArray json;
    for (const ServerRow &server : servers())
        json.append(server.toJson());
    return json;
}

QJsonArray ServerCatalog::plansJson() const
{
    // Only listed plans appear, in seed order.
    Statement row = m_db.query("SELECT id, name, price, duration_days, devices_limit FROM plans "
                               "WHERE listed = 1 ORDER BY position");
    QJsonArray plans;
    while (row.next()) {
        plans.append(QJsonObject{
            {QStringLiteral("id"), row.text(0)},
            {QStringLiteral("name"), row.text(1)},
            {QStringLiteral("price"), row.real(2)},
            {QStringLiteral("durationDays"), row.integer(3)},
            {QStringLiteral("devicesLimit"), row.integer(4)},
        });
    }
    return plans;
}

} // namespace velmoran::backend
