/*
 * Tests LocationsModel, which turns a server list, a latency table, a connected id, a status and a
 * set of open groups into flat rows for the locations list. Servers are grouped by country and
 * protocol under keys such as DE_vless, with servers that have no protocol joining the vless
 * groups. The vless groups come first, followed by a header row and then the hysteria2 group.
 * describe reduces each row to a string so whole lists compare at once. Further tests cover group
 * details, divider indents, that updates arrive as row-level signals rather than resets, the
 * automatic row and toggling.
 */
#include "features/locations/locations_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace velmoran;

namespace {

// Builds a Server through fromJson, with the name equal to the id and the country equal to the
// code plus "-land". A protocol is set only when one is given, and value() assumes the JSON is
// accepted.
Server server(const QString &id, const QString &code, const QString &city,
              const QString &protocol = {}) {
    QVariantMap json{{"id", id}, {"name", id}, {"country", code + "-land"},
                     {"countryCode", code}, {"city", city}, {"ip", "127.0.0.9"}};
    if (!protocol.isEmpty()) {
        json.insert("protocol", protocol);
    }
    return Server::fromJson(json).value();
}

// "kind:title:badge" per row, to compare whole lists at a glance.
QStringList describe(const QList<QVariantMap> &rows) {
    QStringList out;
    for (const QVariantMap &row : rows) {
        QString line = row.value("kind").toString() + ":" + row.value("title").toString();
        if (row.contains("badge")) {
            // Example: badge "latency" with text "40 ms" appends ":latency40 ms", and a hidden
            // badge appends ":hidden" instead.
            line += ":" + (row.value("showBadge").toBool() ? row.value("badge").toString() +
                                                                 row.value("badgeText").toString()
                                                           : QStringLiteral("hidden"));
        }
        if (row.value("selected").toBool()) {
            line += ":selected";
        }
        out.append(line);
    }
    return out;
}

// Order matters: de1 comes first in DE_vless, so it wins a latency tie. de3 alone forms
// DE_hysteria2, and fi1 names vless explicitly, so it lands in a vless group like the servers
// without a protocol.
const QList<Server> fixture{
    server("de1", "DE", "Frankfurt"),          server("ru1", "RU", "Moscow"),
    server("de2", "DE", "Berlin"),             server("de3", "DE", "Munich", "hysteria2"),
    server("fi1", "FI", "Helsinki", "vless"),
};

} // namespace

class TestLocationsModel final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_data() {
        QTest::addColumn<QVariantMap>("latencies"); // id -> ms, or null for a failed probe
        QTest::addColumn<QString>("connectedId");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("expected");

        const QVariant failed = QVariant::fromValue(nullptr);
        // With nothing measured every vless group spins, while the group after the header shows an
        // online badge even though there is no connection.
        QTest::newRow("nothing measured yet")
            << QVariantMap{} << "" << "disconnected" << QStringList{}
            << QStringList{"group:DE-land:spinner", "group:RU-land:spinner", "group:FI-land:spinner",
                           "header:Резервные", "group:DE-land:onlineонлайн"};
        // A group shows its best latency: DE-land takes de2's 40 ms over de1's 180 ms.
        QTest::newRow("best of a group, colour bands")
            << QVariantMap{{"de1", 180}, {"de2", 40}, {"ru1", 99}, {"fi1", 250}} << "" << "disconnected"
            << QStringList{}
            << QStringList{"group:DE-land:latency40 ms", "group:RU-land:latency99 ms",
                           "group:FI-land:latency250 ms", "header:Резервные",
                           "group:DE-land:onlineонлайн"};
        // When every probe of a group failed, the group gets the badge none with "--". Opening it
        // inserts its two server rows right after it, and those rows show spinners.
        QTest::newRow("all probes of a group failed")
            << QVariantMap{{"de1", failed}, {"de2", failed}} << "" << "disconnected" << QStringList{"DE_vless"}
            << QStringList{"group:DE-land:none--", "server:Frankfurt:spinner", "server:Berlin:spinner",
                           "group:RU-land:spinner", "group:FI-land:spinner", "header:Резервные",
                           "group:DE-land:onlineонлайн"};
        QTest::newRow("open group: an unmeasured server spins")
            << QVariantMap{{"de1", 30}} << "" << "disconnected" << QStringList{"DE_vless"}
            << QStringList{"group:DE-land:latency30 ms", "server:Frankfurt:latency30 ms",
                           "server:Berlin:spinner", "group:RU-land:spinner", "group:FI-land:spinner",
                           "header:Резервные", "group:DE-land:onlineонлайн"};
        // While connected, every group shows online except the one holding the connected server.
        // That group's badge is hidden and the group is marked selected.
        QTest::newRow("connected: others online, the selected one only checked")
            << QVariantMap{{"de1", 30}, {"fi1", 60}} << "fi1" << "connected" << QStringList{}
            << QStringList{"group:DE-land:onlineонлайн", "group:RU-land:onlineонлайн",
                           "group:FI-land:hidden:selected", "header:Резервные",
                           "group:DE-land:onlineонлайн"};
    }

    void rows() {
        QFETCH(QVariantMap, latencies);
        QFETCH(QString, connectedId);
        QFETCH(QString, status);
        QFETCH(QStringList, open);
        QFETCH(QStringList, expected);
        LocationsModel model;
        QVariantList servers;
        for (const Server &s : fixture) {
            servers.append(QVariant::fromValue(s));
        }
        // Servers go in as QVariants that wrap Server, the form the setter takes.
        model.setServers(servers);
        model.setLatencies(latencies);
        model.setConnectedServerId(connectedId);
        model.setStatus(status);
        for (const QString &key : open) {
            model.toggleGroup(key);
        }
        QList<QVariantMap> rows;
        for (const QVariant &row : model.rows()) {
            rows.append(row.toMap());
        }
        QCOMPARE(describe(rows), expected);
    }

    void groupDetails() {
        // buildRows is static and takes the same inputs as the setters directly: servers,
        // latencies, connected id, status and open group keys.
        const auto rows = LocationsModel::buildRows(fixture, {{"de1", 180}, {"de2", 40}}, {},
                                                    "disconnected", {});
        // DE_vless has two servers, so its subtitle counts them. The one-server RU group shows its
        // city instead.
        QCOMPARE(rows.at(0).value("subtitle").toString(), QStringLiteral("2 сервера"));
        QCOMPARE(rows.at(0).value("serverId").toString(), QStringLiteral("de2")); // the fastest
        QCOMPARE(rows.at(0).value("key").toString(), QStringLiteral("DE_vless"));
        QCOMPARE(rows.at(1).value("subtitle").toString(), QStringLiteral("Moscow"));
        // Row 4 is the group after the header, DE_hysteria2, and it carries its protocol.
        QCOMPARE(rows.at(4).value("protocol").toString(), QStringLiteral("hysteria2"));
        // Equal latencies: the first server of the group wins.
        const auto tie = LocationsModel::buildRows(fixture, {{"de1", 50}, {"de2", 50}}, {},
                                                   "disconnected", {});
        QCOMPARE(tie.at(0).value("serverId").toString(), QStringLiteral("de1"));
    }

    // The divider indent after each row: 72 px after a whole group (its last server row when
    // open), 16 px between an open group's rows, none after the header.
    void dividers() {
        // DE_vless is open, so the rows are that group, de1 and de2, and then the rest.
        const auto rows = LocationsModel::buildRows(fixture, {}, {}, "disconnected", {"DE_vless"});
        QStringList indents;
        for (const QVariantMap &row : rows) {
            indents.append(row.value("key").toString() + "=" + row.value("dividerIndent").toString());
        }
        // The header's missing divider is written as -1.
        QCOMPARE(indents, (QStringList{"DE_vless=16", "DE_vless/de1=16", "DE_vless/de2=72", "RU_vless=72",
                                       "FI_vless=72", "_reserve=-1", "DE_hysteria2=72"}));
    }

    // Latencies, status and open groups change rows in place: the view never gets a new list,
    // so it keeps its scroll position.
    void changesAreRowLevel() {
        LocationsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVariantList servers;
        for (const Server &s : fixture) {
            servers.append(QVariant::fromValue(s));
        }
        model.setServers(servers);
        // Five rows: three vless groups, the header and the hysteria2 group.
        QCOMPARE(model.rowCount(), 5);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        model.setLatencies({{"fi1", 60}});
        QCOMPARE(changed.count(), 1);
        // Only the FI_vless row at index 2 changes.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        model.setLatencies({{"fi1", 60}}); // the same table again: nothing to tell
        QCOMPARE(changed.count(), 1);

        model.toggleGroup("DE_vless");
        QCOMPARE(inserted.count(), 1);
        // The rowsInserted arguments are parent, first and last. Rows 1 to 2 are de1 and de2 under
        // the group at 0, which pushes RU_vless down to 3.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(inserted.first().at(2).toInt(), 2);
        QCOMPARE(model.lastRowOfGroup("DE_vless"), 2);
        QCOMPARE(model.indexOfKey("RU_vless"), 3);

        model.setStatus("connected");
        // Setting an equal list again must neither reset the model nor close the open group, which
        // is why the next toggle removes rows.
        model.setServers(servers); // a refetch with the same list
        model.toggleGroup("DE_vless");
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.lastRowOfGroup("DE_vless"), 0);
        // No modelReset was emitted across all of these changes.
        QCOMPARE(resets.count(), 0);
        // Row 0's badge now follows the change of status to connected.
        QCOMPARE(model.data(model.index(0), LocationsModel::RowRole).toMap().value("badge").toString(),
                 QStringLiteral("online"));
    }

    void automaticRowAndToggles() {
        LocationsModel model;
        model.setStatus("connected");
        // Connected with no server id: the automatic choice is selected and shows no badge. Once a
        // server id is set, it is no longer selected and shows online.
        QVERIFY(model.automaticRow().value("selected").toBool());
        QVERIFY(!model.automaticRow().value("showBadge").toBool());
        model.setConnectedServerId("de1");
        QVERIFY(!model.automaticRow().value("selected").toBool());
        QCOMPARE(model.automaticRow().value("badge").toString(), QStringLiteral("online"));
        model.setStatus("disconnected");
        QCOMPARE(model.automaticRow().value("badgeText").toString(), QStringLiteral("--"));

        QVariantList servers;
        for (const Server &s : fixture) {
            servers.append(QVariant::fromValue(s));
        }
        model.setServers(servers);
        model.toggleGroup("RU_vless");
        // RU_vless has one server, so opening it raises five rows to six.
        QCOMPARE(model.rows().size(), 6);
        model.toggleGroup("RU_vless");
        QCOMPARE(model.rows().size(), 5);
        model.toggleGroup("DE_vless");
        // A server row is keyed as group/id, and an unknown key gives an invalid QVariant.
        QCOMPARE(model.serverForRow("DE_vless/de2").value<Server>().city(), QStringLiteral("Berlin"));
        QVERIFY(!model.serverForRow("nope").isValid());
    }
};

QTEST_GUILESS_MAIN(TestLocationsModel)
#include "test_locations_model.moc"
