#pragma once

#include "core/models/server.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmoran {

// The rows of the locations list: servers grouped by country and protocol, primary ("vless")
// groups first, then the reserve groups under their header, each with its latency badge.
class LocationsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs: Server values, the latency table (id to milliseconds, or null for a failed probe),
    // the connected server's id and the connection status.
    Q_PROPERTY(QVariantList servers READ servers WRITE setServers NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap latencies READ latencies WRITE setLatencies NOTIFY rowsChanged)
    Q_PROPERTY(QString connectedServerId READ connectedServerId WRITE setConnectedServerId NOTIFY rowsChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap automaticRow READ automaticRow NOTIFY rowsChanged)

public:
    // What the table knows of one server: absent, probed without a result, or milliseconds.
    using LatencyTable = QHash<QString, std::optional<qint64>>;

    explicit LocationsModel(QObject *parent = nullptr);

    [[nodiscard]] const QVariantList &servers() const noexcept { return m_serverValues; }
    void setServers(const QVariantList &servers);
    [[nodiscard]] const QVariantMap &latencies() const noexcept { return m_latencyValues; }
    void setLatencies(const QVariantMap &latencies);
    [[nodiscard]] const QString &connectedServerId() const noexcept { return m_connectedServerId; }
    void setConnectedServerId(const QString &id);
    [[nodiscard]] const QString &status() const noexcept { return m_status; }
    void setStatus(const QString &status);

    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QVariantMap automaticRow() const;

    // Opens or closes a group by its key ("DE_vless").
    Q_INVOKABLE void toggleGroup(const QString &key);
    // The server a tap on the row with this key should connect to (group: its best server).
    Q_INVOKABLE [[nodiscard]] QVariant serverForRow(const QString &key) const;

    [[nodiscard]] static QString protocolOf(const Server &server);
    [[nodiscard]] static QList<QVariantMap> buildRows(const QList<Server> &servers,
                                                      const LatencyTable &latencies,
                                                      const QString &connectedServerId,
                                                      const QString &status,
                                                      const QStringList &openGroups);
    // Adds the badge fields ("badge": online, spinner, none or latency; "badgeText";
    // "badgeColor") to a row that carries alwaysOnline, connected, selected, measuring, latency.
    static void addBadge(QVariantMap &row);

Q_SIGNALS:
    void rowsChanged();

private:
    QVariantList m_serverValues;
    QList<Server> m_servers;
    QVariantMap m_latencyValues;
    LatencyTable m_latencies;
    QString m_connectedServerId;
    QString m_status = QStringLiteral("disconnected");
    QStringList m_openGroups;
};

} // namespace velmoran
