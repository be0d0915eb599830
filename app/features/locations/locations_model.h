#pragma once

#include "core/models/server.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmoran {

// The rows of the locations list: servers grouped by country and protocol, primary ("vless")
// groups first, then the reserve groups under their header, each with its latency badge.
// Every input change is applied row by row (changed, inserted, removed), never as a new list,
// so the view keeps its scroll position while latencies arrive.
class LocationsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // Inputs: Server values, the latency table (id to milliseconds, or null for a failed probe),
    // the connected server's id and the connection status.
    Q_PROPERTY(QVariantList servers READ servers WRITE setServers NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap latencies READ latencies WRITE setLatencies NOTIFY inputsChanged)
    Q_PROPERTY(QString connectedServerId READ connectedServerId WRITE setConnectedServerId NOTIFY inputsChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap automaticRow READ automaticRow NOTIFY automaticRowChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1, KindRole, KeyRole };
    Q_ENUM(Role)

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

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] const QVariantMap &automaticRow() const noexcept { return m_automaticRow; }

    // Opens or closes a group by its key ("DE_vless").
    Q_INVOKABLE void toggleGroup(const QString &key);
    // The row of this key, or -1.
    Q_INVOKABLE [[nodiscard]] int indexOfKey(const QString &key) const;
    // The last row of the group with this key (its last server row when open), or -1.
    Q_INVOKABLE [[nodiscard]] int lastRowOfGroup(const QString &key) const;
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
    void inputsChanged();
    void automaticRowChanged();

private:
    // Rebuilds the rows from the inputs and hands the view only the differences.
    void update();
    void applyRows(QList<QVariantMap> rows);
    [[nodiscard]] QVariantMap buildAutomaticRow() const;

    QVariantList m_serverValues;
    QList<Server> m_servers;
    QVariantMap m_latencyValues;
    LatencyTable m_latencies;
    QString m_connectedServerId;
    QString m_status = QStringLiteral("disconnected");
    QStringList m_openGroups;
    QList<QVariantMap> m_rows;
    QVariantMap m_automaticRow;
};

} // namespace velmoran
