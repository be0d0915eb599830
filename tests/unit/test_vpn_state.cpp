/*
 * Checks how the VpnState value record behaves: its empty defaults, what copyWith keeps or drops
 * from a fully populated state, and how its fields read through the Qt meta-object system as a
 * gadget. The helpers in the anonymous namespace build the shared starting point. full() sets
 * every field, so each test can see which fields a change carries over.
 */
#include "core/services/vpn_state.h"

#include <QtTest>

using namespace velmoran;

namespace {

// Only the id varies between servers. The result is unwrapped with value(), so these five fields
// must be enough for fromJson to produce a server.
Server makeServer(const QString &id) {
    return Server::fromJson({{"id", id}, {"name", id}, {"country", "C"}, {"countryCode", "DE"},
                             {"city", "X"}})
        .value();
}

// A state with every field set.
VpnState full() {
    return VpnState().copyWith({.status = VpnStatus::Connected,
                                .connectedServer = makeServer("a"),
                                .connectedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4)),
                                .error = QStringLiteral("E"),
                                .switchNotice = QStringLiteral("N")});
}

} // namespace

class TestVpnState final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults() {
        const VpnState state;
        QCOMPARE(state.status(), VpnStatus::Disconnected);
        QVERIFY(!state.connectedServer() && !state.connectedAt() && !state.error() &&
                !state.switchNotice());
    }

    // Status, server and time survive a copy that does not name them; error and notice do not.
    void copyWith_data() {
        QTest::addColumn<int>("field"); // which field the change names; -1: none
        QTest::newRow("nothing named") << -1;
        QTest::newRow("status named") << 0;
        QTest::newRow("error named") << 3;
        QTest::newRow("notice named") << 4;
    }

    // Every row starts from full(). Error "E" and notice "N" are set there, so a nullopt result
    // shows the copy cleared them and not just left them empty.
    void copyWith() {
        QFETCH(int, field);
        VpnState::Change change;
        if (field == 0) {
            change.status = VpnStatus::Disconnecting;
        } else if (field == 3) {
            change.error = QStringLiteral("NO_NETWORK");
        } else if (field == 4) {
            change.switchNotice = QStringLiteral("moved");
        }
        const VpnState before = full();
        const VpnState after = before.copyWith(change);
        QCOMPARE(after.status(), field == 0 ? VpnStatus::Disconnecting : VpnStatus::Connected);
        QCOMPARE(after.connectedServer()->id(), QStringLiteral("a"));
        QCOMPARE(*after.connectedAt(), *before.connectedAt());
        // For "nothing named" (-1), the expected error is nullopt even though before.error() is
        // "E". For "error named" (3), it is the new "NO_NETWORK".
        QCOMPARE(after.error(), field == 3 ? std::optional<QString>("NO_NETWORK") : std::nullopt);
        QCOMPARE(after.switchNotice(), field == 4 ? std::optional<QString>("moved") : std::nullopt);
    }

    void copyReplacesServer() {
        const VpnState after = full().copyWith({.connectedServer = makeServer("b")});
        QCOMPARE(after.connectedServer()->id(), QStringLiteral("b"));
    }

    void qmlViewOfTheRecord() {
        const VpnState state = full();
        const QVariant value = QVariant::fromValue(state);
        const QMetaObject &meta = VpnState::staticMetaObject;
        // Reads a named property straight from the QVariant's stored VpnState, with no QObject
        // involved. An unknown name gives an invalid property and an invalid QVariant.
        auto read = [&](const char *name) {
            return meta.property(meta.indexOfProperty(name)).readOnGadget(value.constData());
        };
        // Reading status as an int ties this check to the numeric order of VpnStatus.
        QCOMPARE(read("status").toInt(), 2);
        QCOMPARE(read("error").toString(), QStringLiteral("E"));
        QCOMPARE(read("connectedServer").value<Server>().id(), QStringLiteral("a"));
        QVERIFY(!read("connectedAt").isNull());
        // A default state must also survive the QVariant round trip, not only a populated one.
        QCOMPARE(QVariant::fromValue(VpnState()).value<VpnState>().status(), VpnStatus::Disconnected);
    }
};

QTEST_GUILESS_MAIN(TestVpnState)
#include "test_vpn_state.moc"
