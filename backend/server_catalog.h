#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velmoran::backend {

class Database;

struct ServerRow final {
    QString id;
    QString name;
    QString country;
    QString countryCode;
    QString city;
    QString ip;
    int port = 443;
    QString protocol;
    std::optional<int> pingMs;
    QString serverName; // TLS server name the outbound presents

    // The record the client reads ("serverInfo" and the server list).
    [[nodiscard]] QJsonObject toJson() const;
};

// The server locations and plans of the seed.
class ServerCatalog final {
public:
    explicit ServerCatalog(Database &db) : m_db(db) {}

    [[nodiscard]] std::vector<ServerRow> servers() const;
    [[nodiscard]] std::optional<ServerRow> server(const QString &id) const;
    // The backend's own choice: the lowest measured latency outside "RU", else the first server.
    [[nodiscard]] std::optional<ServerRow> choose() const;
    void setPort(const QString &id, int port);
    [[nodiscard]] QJsonArray serversJson() const;
    [[nodiscard]] QJsonArray plansJson() const;

private:
    Database &m_db;
};

} // namespace velmoran::backend
