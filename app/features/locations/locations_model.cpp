/*
 * Turns a server list, a latency table, the connection status and the opened group keys into a
 * flat list of row maps for QML. The rows are country-and-protocol group rows, the server rows of
 * opened groups, and a header before the non-vless groups. Every setter stores its input and calls
 * update(), which rebuilds all rows with buildRows and hands them to applyRows. applyRows diffs
 * them against the current rows by key and emits removals, insertions, moves and data changes, so
 * views keep items whose keys persist. The automatic row is kept apart from the list and has its
 * own change signal.
 */
#include "locations_model.h"

#include <QSet>

namespace velmoran {
namespace {

struct Group {
    QString key;
    QString protocol;
    QList<Server> servers;
};

QString groupKey(const Server &server) {
    // For example, country code DE with protocol vless gives DE_vless.
    return server.countryCode() + QLatin1Char('_') + LocationsModel::protocolOf(server);
}

// Groups keep the order in which their first server appears, and servers keep list order within a
// group. Every group is created together with a server, so none is empty.
QList<Group> groupServers(const QList<Server> &servers) {
    QList<Group> groups;
    QHash<QString, qsizetype> index;
    for (const Server &server : servers) {
        const QString key = groupKey(server);
        if (!index.contains(key)) {
            index.insert(key, groups.size());
            groups.append(Group{key, LocationsModel::protocolOf(server), {}});
        }
        groups[index.value(key)].servers.append(server);
    }
    return groups;
}

// The first server with the smallest latency; the first server when none has one.
const Server &bestServer(const Group &group, const LocationsModel::LatencyTable &latencies) {
    const Server *best = nullptr;
    std::optional<qint64> bestLatency;
    for (const Server &server : group.servers) {
        const auto latency = latencies.value(server.id());
        // Servers without a latency are skipped, and strict less-than keeps the earlier server on
        // a tie. For example, latencies none, 80, 80 pick the second server.
        if (latency && (!bestLatency || *latency < *bestLatency)) {
            best = &server;
            bestLatency = latency;
        }
    }
    return best != nullptr ? *best : group.servers.first();
}

QVariant latencyValue(const std::optional<qint64> &latency) {
    return latency ? QVariant(*latency) : QVariant();
}

QVariantMap groupRow(const Group &group, const LocationsModel::LatencyTable &latencies,
                     const QString &connectedId, bool connected, bool open) {
    const Server &first = group.servers.first();
    const Server &best = bestServer(group, latencies);
    bool measured = false;
    bool selected = false;
    for (const Server &server : group.servers) {
        // measured turns true as soon as any server has an entry at all, even one holding no
        // number.
        measured = measured || latencies.contains(server.id());
        selected = selected || server.id() == connectedId;
    }
    // hysteria2 groups are never shown as measuring and are always badged online.
    const bool hysteria = group.protocol == QStringLiteral("hysteria2");
    // serverId and latency come from the best server, while country code and title come from the
    // first. The subtitle is the city for one server, or a count such as 3 сервера.
    QVariantMap row{
        {"kind", "group"},
        {"key", group.key},
        {"serverId", best.id()},
        {"countryCode", first.countryCode().toLower()},
        {"title", first.country()},
        {"subtitle", group.servers.size() == 1
                         ? first.city()
                         : QStringLiteral("%1 сервера").arg(group.servers.size())},
        {"protocol", group.protocol},
        {"selected", selected},
        {"latency", latencyValue(latencies.value(best.id()))},
        {"measuring", !measured && !hysteria},
        {"alwaysOnline", hysteria},
        {"connected", connected},
        {"expandable", true},
        {"open", open},
        // An open group's first server row is preceded by a short divider; the group as a
        // whole is followed by the 72 px one.
        {"dividerIndent", open ? 16 : 72},
    };
    LocationsModel::addBadge(row);
    return row;
}

QVariantMap serverRow(const Group &group, const Server &server,
                      const LocationsModel::LatencyTable &latencies, const QString &connectedId,
                      bool connected, bool last) {
    const bool hysteria = group.protocol == QStringLiteral("hysteria2");
    const auto latency = latencies.value(server.id());
    // Keys are the group key plus a slash plus the server id, such as DE_vless/abc, and
    // lastRowOfGroup relies on that prefix. The last row of an open group takes the 72 px divider
    // that closes the group.
    QVariantMap row{
        {"kind", "server"},
        {"key", group.key + QLatin1Char('/') + server.id()},
        {"serverId", server.id()},
        {"countryCode", server.countryCode().toLower()},
        {"title", server.city()},
        {"subtitle", server.ip().value_or(QString())},
        {"protocol", group.protocol},
        {"selected", server.id() == connectedId},
        {"latency", latencyValue(latency)},
        {"measuring", !latency.has_value() && !hysteria},
        {"alwaysOnline", hysteria},
        {"connected", connected},
        {"expandable", false},
        {"open", false},
        {"dividerIndent", last ? 72 : 16},
    };
    LocationsModel::addBadge(row);
    return row;
}

QString keyOf(const QVariantMap &row) {
    return row.value(QStringLiteral("key")).toString();
}

} // namespace

LocationsModel::LocationsModel(QObject *parent)
    : QAbstractListModel(parent), m_automaticRow(buildAutomaticRow()) {}

int LocationsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant LocationsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QVariantMap &row = m_rows.at(index.row());
    // The row role hands out the whole map, while kind and key are also exposed as separate roles.
    switch (role) {
    case RowRole:
        return row;
    case KindRole:
        return row.value(QStringLiteral("kind"));
    case KeyRole:
        return row.value(QStringLiteral("key"));
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationsModel::roleNames() const {
    return {{RowRole, "row"}, {KindRole, "kind"}, {KeyRole, "key"}};
}

QString LocationsModel::protocolOf(const Server &server) {
    // A server without a protocol counts as vless, so it lands among the primary groups.
    return server.protocol().value_or(QStringLiteral("vless"));
}

void LocationsModel::addBadge(QVariantMap &row) {
    const bool selected = row.value("selected").toBool();
    const bool connected = row.value("connected").toBool();
    const QVariant latency = row.value("latency");
    QString badge;
    QString text;
    QString colour;
    // Checks run in order. First come always-online rows and, while connected, rows that are not
    // selected, which show online; then a spinner while measuring; then -- without a latency.
    // Otherwise the badge shows milliseconds, with one colour below 100, another below 250 and a
    // third from 250 up; 180 ms takes the middle one.
    if (row.value("alwaysOnline").toBool() || (connected && !selected)) {
        badge = QStringLiteral("online");
        text = QStringLiteral("онлайн");
        colour = QStringLiteral("#4CAF50");
    } else if (row.value("measuring").toBool()) {
        badge = QStringLiteral("spinner");
        colour = QStringLiteral("#E53935");
    } else if (!latency.isValid()) {
        badge = QStringLiteral("none");
        text = QStringLiteral("--");
        colour = QStringLiteral("#8A8A8A");
    } else {
        const qint64 ms = latency.toLongLong();
        badge = QStringLiteral("latency");
        text = QStringLiteral("%1 ms").arg(ms);
        colour = ms < 100 ? QStringLiteral("#4CAF50")
                 : ms < 250 ? QStringLiteral("#FF9800")
                            : QStringLiteral("#E53935");
    }
    // A selected row of the live connection shows only its check mark.
    row.insert("showBadge", !(selected && connected));
    row.insert("badge", badge);
    row.insert("badgeText", text);
    row.insert("badgeColor", colour);
}

QList<QVariantMap> LocationsModel::buildRows(const QList<Server> &servers,
                                             const LatencyTable &latencies,
                                             const QString &connectedServerId,
                                             const QString &status,
                                             const QStringList &openGroups) {
    // Only the status connected counts; any other text, an empty one included, means not
    // connected.
    const bool connected = status == QStringLiteral("connected");
    QList<Group> primary;
    QList<Group> reserve;
    // Groups with protocol vless are primary, and all others go under the reserve header, each
    // keeping its order.
    for (Group &group : groupServers(servers)) {
        (group.protocol == QStringLiteral("vless") ? primary : reserve).append(std::move(group));
    }
    QList<QVariantMap> rows;
    const auto addGroup = [&](const Group &group) {
        // An open group is followed directly by its server rows, so a group and its servers form
        // one contiguous run.
        const bool open = openGroups.contains(group.key);
        rows.append(groupRow(group, latencies, connectedServerId, connected, open));
        if (open) {
            for (qsizetype i = 0; i < group.servers.size(); ++i) {
                rows.append(serverRow(group, group.servers.at(i), latencies, connectedServerId,
                                      connected, i == group.servers.size() - 1));
            }
        }
    };
    for (const Group &group : primary) {
        addGroup(group);
    }
    if (!reserve.isEmpty()) {
        // The header appears only when a reserve group exists, and its dividerIndent of -1 differs
        // from the 16 and 72 used by all other rows.
        rows.append(QVariantMap{{"kind", "header"}, {"key", "_reserve"}, {"title", "Резервные"},
                                {"dividerIndent", -1}});
        for (const Group &group : reserve) {
            addGroup(group);
        }
    }
    return rows;
}

void LocationsModel::setServers(const QVariantList &servers) {
    // The raw list is kept as given, while only entries holding a Server reach the rows.
    m_serverValues = servers;
    m_servers.clear();
    for (const QVariant &value : servers) {
        if (value.metaType() == QMetaType::fromType<Server>()) {
            m_servers.append(value.value<Server>());
        }
    }
    update();
}

void LocationsModel::setLatencies(const QVariantMap &latencies) {
    m_latencyValues = latencies;
    m_latencies.clear();
    for (auto it = latencies.cbegin(); it != latencies.cend(); ++it) {
        const bool number = it.value().typeId() == QMetaType::Int ||
                            it.value().typeId() == QMetaType::LongLong ||
                            it.value().typeId() == QMetaType::Double;
        // Values that are not numbers still enter the table as an entry without a number, so their
        // row counts as measured and shows --.
        m_latencies.insert(it.key(), number ? std::optional(it.value().toLongLong()) : std::nullopt);
    }
    update();
}

void LocationsModel::setConnectedServerId(const QString &id) {
    // An unchanged value skips the rebuild; setServers and setLatencies rebuild every time.
    if (m_connectedServerId != id) {
        m_connectedServerId = id;
        update();
    }
}

void LocationsModel::setStatus(const QString &status) {
    if (m_status != status) {
        m_status = status;
        update();
    }
}

void LocationsModel::update() {
    applyRows(buildRows(m_servers, m_latencies, m_connectedServerId, m_status, m_openGroups));
    // automaticRowChanged fires only when the automatic row differs, while inputsChanged fires on
    // every update.
    QVariantMap automatic = buildAutomaticRow();
    if (automatic != m_automaticRow) {
        m_automaticRow = std::move(automatic);
        Q_EMIT automaticRowChanged();
    }
    Q_EMIT inputsChanged();
}

void LocationsModel::applyRows(QList<QVariantMap> rows) {
    QSet<QString> wanted;
    for (const QVariantMap &row : std::as_const(rows)) {
        wanted.insert(keyOf(row));
    }
    if (wanted.size() != rows.size()) {
        // Two rows with one key (a server listed twice) cannot be matched row by row.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // Rows that are gone, in runs from the end so that earlier positions stay valid.
    for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(keyOf(m_rows.at(i)))) {
            continue;
        }
        const int last = i;
        // For example, with old keys a, b, c, d and only a and d wanted, the walk at c goes back
        // to b and removes rows 1 to 2 in one call.
        while (i > 0 && !wanted.contains(keyOf(m_rows.at(i - 1)))) {
            --i;
        }
        beginRemoveRows({}, i, last);
        m_rows.remove(i, last - i + 1);
        endRemoveRows();
    }
    QSet<QString> present;
    for (const QVariantMap &row : std::as_const(m_rows)) {
        present.insert(keyOf(row));
    }
    // Every row kept is wanted; walk the wanted order, moving, inserting and updating in place.
    for (int i = 0; i < rows.size(); ++i) {
        const QString key = keyOf(rows.at(i));
        if (!present.contains(key)) {
            // A run of consecutive new keys is inserted with one begin/end pair, and i then jumps
            // to the run's end.
            int last = i;
            while (last + 1 < rows.size() && !present.contains(keyOf(rows.at(last + 1)))) {
                ++last;
            }
            beginInsertRows({}, i, last);
            for (int j = i; j <= last; ++j) {
                m_rows.insert(j, rows.at(j));
                present.insert(keyOf(rows.at(j)));
            }
            endInsertRows();
            i = last;
            continue;
        }
        if (keyOf(m_rows.at(i)) != key) {
            // Rows before i already match the wanted order and every kept row is wanted, so the
            // key is found further down and this search ends.
            int from = i + 1;
            while (keyOf(m_rows.at(from)) != key) {
                ++from;
            }
            beginMoveRows({}, from, from, {}, i);
            m_rows.move(from, i);
            endMoveRows();
        }
        // Only rows whose maps differ emit dataChanged, and only for the row role.
        if (m_rows.at(i) != rows.at(i)) {
            m_rows[i] = rows.at(i);
            Q_EMIT dataChanged(index(i), index(i), {RowRole});
        }
    }
}

QVariantList LocationsModel::rows() const {
    QVariantList rows;
    for (const QVariantMap &row : m_rows) {
        rows.append(row);
    }
    return rows;
}

QVariantMap LocationsModel::buildAutomaticRow() const {
    const bool connected = m_status == QStringLiteral("connected");
    QVariantMap row{
        {"kind", "automatic"},
        {"key", "_auto"},
        {"countryCode", ""},
        {"title", "Автоматически"},
        {"subtitle", "Лучший сервер по пингу"},
        {"protocol", "vless"},
        {"selected", connected && m_connectedServerId.isEmpty()},
        {"latency", QVariant()},
        {"measuring", false},
        {"alwaysOnline", false},
        {"connected", connected},
        {"expandable", false},
        {"open", false},
    };
    addBadge(row);
    return row;
}


void LocationsModel::toggleGroup(const QString &key) {
    // removeOne reports whether the key was there, so one call either closes an open group or
    // opens a closed one; keys are not checked against the existing groups.
    if (!m_openGroups.removeOne(key)) {
        m_openGroups.append(key);
    }
    update();
}

int LocationsModel::indexOfKey(const QString &key) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (keyOf(m_rows.at(i)) == key) {
            return i;
        }
    }
    // Gives -1 when no row has the key, as for the automatic row, which is kept apart from the
    // list.
    return -1;
}

int LocationsModel::lastRowOfGroup(const QString &key) const {
    int last = indexOfKey(key);
    if (last < 0) {
        return -1;
    }
    const QString prefix = key + QLatin1Char('/');
    // A group's server rows carry its key plus a slash, so the walk stops at the next group or
    // header. A closed group gives its own index.
    while (last + 1 < m_rows.size() && keyOf(m_rows.at(last + 1)).startsWith(prefix)) {
        ++last;
    }
    return last;
}

QVariant LocationsModel::serverForRow(const QString &key) const {
    for (const QVariantMap &row : m_rows) {
        if (row.value("key").toString() != key) {
            continue;
        }
        // For a group row this is its best server.
        const QString id = row.value("serverId").toString();
        for (const Server &server : m_servers) {
            if (server.id() == id) {
                return QVariant::fromValue(server);
            }
        }
    }
    // Gives an invalid QVariant when the key or its server id is not found.
    return {};
}

} // namespace velmoran
