// Sharing a subscription between two installations against the stand-in backend: a paid account
// shows a code, a second installation joins with it, the owner sees and removes devices.

#include "backend_fixture.h"
#include "devices_rig.h"

#include "core/utils/device_info_helper.h"
#include "features/devices/devices_controller.h"
#include "features/devices/join_controller.h"
#include "features/devices/share_controller.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;
using velmoran::tests::BackendProcess;

namespace {

// One password shared by every account the backend is logged into in this file.
const QString password = QStringLiteral("correct-horse");

// Linear scan of the controller's rows; it returns the first row whose deviceId matches, or an
// empty map, which callers check with isEmpty.
QVariantMap rowOf(const DevicesController &list, const QString &deviceId) {
    for (const QVariant &row : list.devices()) {
        if (row.toMap().value("deviceId").toString() == deviceId) {
            return row.toMap();
        }
    }
    return {};
}

// Shows a share code on `owner` and gives its token (empty on failure).
QString shareCode(Installation &owner, QString *error = nullptr) {
    // The controller lives only for this call. The wait is up to 5 s for loading to end, and on
    // timeout the token is empty and *error is left untouched.
    ShareController sheet(owner.context());
    sheet.showCode();
    if (!QTest::qWaitFor([&sheet] { return !sheet.loading(); }, 5000)) {
        return {};
    }
    if (error != nullptr) {
        *error = sheet.error();
    }
    return sheet.token();
}

// Joins with `token` on `joiner`; gives the screen's error, empty once signed in.
QString joinWith(Installation &joiner, const QString &token) {
    JoinController screen(joiner.context());
    screen.setToken(token);
    screen.join();
    // The wait ends when the screen stops loading, or as soon as the joiner is signed in and auth
    // has settled. Its result is not checked: after 5 s the error as it stands is returned.
    QTest::qWaitFor([&] {
        const AuthState &state = joiner.auth.state();
        return !screen.loading() || (state.signedIn() && !state.isLoading());
    }, 5000);
    return screen.error();
}

} // namespace

class TestSharingBackend final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_backend.start());
        // A second backend with a one-second share lifetime, used only by expiredCode so the other
        // cases keep normal lifetimes.
        QVERIFY(m_short.start({QStringLiteral("--share-ttl"), QStringLiteral("1")}));
    }

    void paidAccountSharesAndSecondInstallationJoins() {
        Installation owner(m_backend.baseUrl());
        QVERIFY(await(owner.auth.login(QStringLiteral("paid@example.org"), password)));

        ShareController sheet(owner.context());
        sheet.showCode();
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(sheet.error(), QString());
        // Allows a few seconds below the full 300 for the time spent between issuing the code and
        // reading it.
        QVERIFY(sheet.secondsLeft() >= 295 && sheet.secondsLeft() <= 300);
        QCOMPARE(sheet.link(), "velmoran://join?token=" + sheet.token());

        Installation joiner(m_backend.baseUrl());
        QCOMPARE(joinWith(joiner, sheet.token()), QString());
        QVERIFY(joiner.auth.state().signedIn());
        QCOMPARE(joiner.auth.state().user()->email(), QStringLiteral("paid@example.org"));
        QCOMPARE(joiner.auth.state().subscription()->planName(), QStringLiteral("Premium"));
        // Joining must also persist the token and the profile cache on the joiner, not just set
        // in-memory state.
        QVERIFY(joiner.token().has_value());
        QVERIFY(joiner.profileCache().has_value());

        // The owner's list shows the new device as the backend registered it.
        DevicesController list(owner.context());
        list.open();
        QTRY_COMPARE(list.phase(), QStringLiteral("list"));
        // Two rows: the owner and the joiner.
        QCOMPARE(list.count(), 2);
        const QVariantMap joined = rowOf(list, joiner.deviceId());
        // Joined as "Unknown Device", then renamed by the sign-in's device registration.
        QCOMPARE(joined.value("name").toString(), DeviceInfoHelper().getDeviceName());
        QCOMPARE(joined.value("icon").toString(), QStringLiteral("android")); // platform "macos"
        QCOMPARE(joined.value("lastSeen").toString(), QStringLiteral("только что"));
        QCOMPARE(list.limitText(), QStringLiteral("Можно добавить 5. Добавлено: 2"));
        QVERIFY(!list.limitUrgent());

        // The same code cannot be used twice.
        Installation third(m_backend.baseUrl());
        // A third installation reuses the token that was already consumed.
        QCOMPARE(joinWith(third, sheet.token()), QStringLiteral("Эта ссылка уже была использована"));
        QVERIFY(!third.auth.state().signedIn());

        // Removing the other device re-fetches the list; the owner stays signed in.
        list.removeDevice(joined.value("id").toString(), joiner.deviceId());
        QTRY_COMPARE(list.count(), 1);
        QVERIFY(owner.auth.state().signedIn());
        QCOMPARE(owner.disconnects, 0);

        // Removing this device stops the tunnel and signs out.
        QSignalSpy signedOut(&list, &DevicesController::signedOut);
        const QVariantMap own = rowOf(list, owner.deviceId());
        QVERIFY(!own.isEmpty());
        list.removeDevice(own.value("id").toString(), owner.deviceId());
        QTRY_COMPARE(signedOut.count(), 1);
        QCOMPARE(owner.disconnects, 1);
        QVERIFY(!owner.auth.state().signedIn());
        QVERIFY(!owner.token().has_value());
    }

    // Both rows expect the same refusal message.
    void refusals_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("shareError");
        QTest::newRow("ended plan") << "expired@example.org" << "Доступно только на платном плане";
        QTest::newRow("no subscription") << "nosub@example.org" << "Доступно только на платном плане";
    }

    void refusals() {
        QFETCH(QString, account);
        QFETCH(QString, shareError);
        Installation owner(m_backend.baseUrl());
        QVERIFY(await(owner.auth.login(account, password)));
        QString error;
        // A refused share yields no token, and the refusal text arrives through error.
        QCOMPARE(shareCode(owner, &error), QString());
        QCOMPARE(error, shareError);
        DevicesController list(owner.context());
        // The list is never opened here; canShare is false for these accounts straight after
        // construction.
        QVERIFY(!list.canShare());
    }

    void fullAccountRefusesTheJoin() {
        Installation owner(m_backend.baseUrl());
        QVERIFY(await(owner.auth.login(QStringLiteral("duo@example.org"), password)));
        Installation second(m_backend.baseUrl());
        // The first join takes the second of two places.
        QCOMPARE(joinWith(second, shareCode(owner)), QString());
        QVERIFY(second.auth.state().signedIn());
        // Two of two places taken.
        DevicesController list(owner.context());
        list.open();
        QTRY_COMPARE(list.count(), 2);
        QCOMPARE(list.limitText(), QStringLiteral("Можно добавить 2. Добавлено: 2"));
        QVERIFY(list.limitUrgent());
        QString error;
        // At full capacity the backend may refuse to issue a code, or issue one and refuse the
        // join. Either outcome passes, each with its own message.
        const QString token = shareCode(owner, &error);
        if (token.isEmpty()) {
            QCOMPARE(error, QStringLiteral("Достигнут лимит устройств"));
            return;
        }
        Installation third(m_backend.baseUrl());
        QCOMPARE(joinWith(third, token), QStringLiteral("На этом аккаунте достигнут лимит устройств"));
    }

    void expiredCode() {
        Installation owner(m_short.baseUrl());
        QVERIFY(await(owner.auth.login(QStringLiteral("paid@example.org"), password)));
        ShareController sheet(owner.context());
        sheet.showCode();
        QTRY_VERIFY(!sheet.loading());
        // With a one-second lifetime, at most one second remains by the time loading ends.
        QVERIFY(sheet.secondsLeft() <= 1);
        // Both flags must settle within 3 s: the code reads as expired and the countdown has
        // stopped.
        QTRY_VERIFY_WITH_TIMEOUT(sheet.expired() && !sheet.counting(), 3000);
        QTest::qWait(1200); // the backend counts whole seconds
        Installation joiner(m_short.baseUrl());
        QCOMPARE(joinWith(joiner, sheet.token()), QStringLiteral("QR-код истёк. Попросите новый"));
        // A token with the right shape that this backend never issued gives the invalid-link
        // message rather than the expired one.
        QCOMPARE(joinWith(joiner, QStringLiteral("00000000-0000-4000-8000-000000000000")),
                 QStringLiteral("Недействительная ссылка"));
    }

private:
    BackendProcess m_backend;
    BackendProcess m_short;
};

QTEST_GUILESS_MAIN(TestSharingBackend)
#include "test_sharing_backend.moc"
