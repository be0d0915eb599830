// The device list holder and the devices, share and join controllers against a scripted HTTP
// server on loopback.

#include "devices_rig.h"
#include "script_server.h"

#include "core/utils/iso_date_time.h"
#include "core/widgets/qr_code.h"
#include "features/devices/devices_controller.h"
#include "features/devices/join_controller.h"
#include "features/devices/share_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// Same fixed identifier as the deep-link tests, used as a share token that must come through
// unchanged in the join link and in the QR code.
const QString uuid = QStringLiteral("3f1c2b9a-8d4e-4f6a-9b1c-0123456789ab");

// One device object with a fixed platform and last-seen time; deviceId is compared with the
// installation's own id to tell this device from the others.
QByteArray deviceJson(const QString &id, const QString &name, const QString &deviceId) {
    return QStringLiteral(R"({"id":"%1","name":"%2","platform":"macos","deviceId":"%3","lastSeen":"2026-03-01T10:00:00Z"})")
        .arg(id, name, deviceId)
        .toUtf8();
}

// Wraps device objects in the data array; an empty list yields {"data":[]}.
QByteArray listJson(const QList<QByteArray> &devices) {
    QByteArray body = R"({"data":[)";
    body += devices.join(',');
    body += "]}";
    return body;
}

// Profile whose subscription isActive flag and devicesLimit come from the caller;
// limitAndShareFollowTheSession reads both back through the devices screen.
QByteArray profileJson(bool active, int limit) {
    return QStringLiteral(R"({"data":{"id":"u1","email":"a@b.ru","vlessUuid":"v1","subscription":)"
                          R"({"isActive":%1,"endDate":"2030-01-01T00:00:00Z","planName":"Duo","daysLeft":30,"devicesLimit":%2}}})")
        .arg(active ? "true" : "false")
        .arg(limit)
        .toUtf8();
}

// Share answer whose expiry is written in UTC ISO form, so the sheet's countdown can be checked
// against app.clock to the second.
QByteArray shareJson(const QString &token, const QDateTime &expiresAt) {
    return QStringLiteral(R"({"data":{"token":"%1","expiresAt":"%2"}})")
        .arg(token, expiresAt.toUTC().toString(Qt::ISODate))
        .toUtf8();
}

// Signs the installation in through the token route: device registration, then the profile.
bool signIn(ScriptServer &server, Installation &app, const QByteArray &profile) {
    // Replies are served in the order queued: the first answers device registration, the second
    // the profile fetch.
    server.enqueue(ScriptServer::json(200, "{}"));
    server.enqueue(ScriptServer::json(200, profile));
    const bool signedIn = await(app.auth.loginWithToken(QStringLiteral("tok")));
    // Clearing here lets the exact request lists in the removal tests see only the requests made
    // after sign-in.
    server.clear();
    return signedIn;
}

// Turns the log into "METHOD path" lines so that order and endpoints can be compared as one list.
QList<QByteArray> requestLines(const ScriptServer &server) {
    QList<QByteArray> lines;
    for (const auto &request : server.requests()) {
        lines.append(request.method + ' ' + request.path);
    }
    return lines;
}

} // namespace

class TestDevicesControllers final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- the device list holder ---

    void listPhases() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // The first load meets a server error and is expected to pass through Loading to Failed.
        server.enqueue(ScriptServer::json(500, R"({"error":"down"})"));
        app.devices.ensureLoaded();
        QCOMPARE(app.devices.phase(), DevicesProvider::Phase::Loading);
        QTRY_COMPARE(app.devices.phase(), DevicesProvider::Phase::Failed);

        // A retry without a list shows the ring again, then the list.
        server.enqueue(ScriptServer::json(200, listJson({deviceJson("1", "A", "a"), deviceJson("2", "B", "b")})));
        // With no list held, invalidate goes back to Loading instead of staying in Failed.
        app.devices.invalidate();
        QCOMPARE(app.devices.phase(), DevicesProvider::Phase::Loading);
        QTRY_COMPARE(app.devices.phase(), DevicesProvider::Phase::Ready);
        QCOMPARE(app.devices.devices()->size(), 2);

        // A refresh keeps the list on screen while it runs; its failure replaces it.
        ScriptServer::Reply slowFailure = ScriptServer::json(500, R"({"error":"down"})");
        // The 300 ms delay keeps the refresh running long enough to see Ready held while it runs.
        slowFailure.delayMs = 300;
        server.enqueue(slowFailure);
        app.devices.invalidate();
        QVERIFY(app.devices.running());
        QCOMPARE(app.devices.phase(), DevicesProvider::Phase::Ready);
        QTRY_COMPARE(app.devices.phase(), DevicesProvider::Phase::Failed);
        // Three fetches in all: the failed first load, the retry and the failed refresh.
        QCOMPARE(app.devices.requestCount(), 3);
    }

    void newestRequestWins() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        ScriptServer::Reply slow = ScriptServer::json(200, listJson({deviceJson("1", "old", "a")}));
        slow.delayMs = 400;
        server.enqueue(slow);
        server.enqueue(ScriptServer::json(200, listJson({deviceJson("2", "new", "b")})));
        app.devices.invalidate();
        // Waiting until the slow request has arrived pairs it with the first queued reply, so the
        // second invalidate surely gets the fast one.
        QTRY_COMPARE(server.requests().size(), 1);
        app.devices.invalidate();
        QTRY_COMPARE(app.devices.phase(), DevicesProvider::Phase::Ready);
        QCOMPARE(app.devices.devices()->first().name(), QStringLiteral("new"));
        // 600 ms outlasts the 400 ms delay of the first answer.
        QTest::qWait(600); // the older answer arrives and is dropped
        QCOMPARE(app.devices.devices()->first().name(), QStringLiteral("new"));
        // running() is false once the newest request has finished, although the older one answered
        // later.
        QVERIFY(!app.devices.running());
    }

    void unreadableListFails() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // Unlike the row in rowsForTheCards, this device lacks platform and lastSeen, and the
        // whole list is expected to fail instead of skipping the row.
        server.enqueue(ScriptServer::json(200, R"({"data":[{"id":"1","name":"A"}]})"));
        app.devices.ensureLoaded();
        QTRY_COMPARE(app.devices.phase(), DevicesProvider::Phase::Failed);
    }

    // A list fetched on an earlier visit is shown at once on the next one.
    void listKeptAcrossVisits() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // A default reply answers any number of fetches, so the request count at the end, not a
        // missing reply, shows whether a fetch was made.
        server.setDefaultReply(ScriptServer::json(200, listJson({deviceJson("1", "A", "a")})));
        {
            DevicesController first(app.context());
            first.open();
            // A second open while the first fetch runs must not start another one.
            first.open();
            QTRY_COMPARE(first.phase(), QStringLiteral("list"));
        }
        DevicesController second(app.context());
        // The new controller is already in the list phase from the list held by app.devices,
        // before open is called.
        QCOMPARE(second.phase(), QStringLiteral("list"));
        QCOMPARE(second.count(), 1);
        second.open();
        // Opening while a list is held sends no fetch: the count stays at the single fetch from
        // the first visit.
        QCOMPARE(app.devices.requestCount(), 1);
    }

    // --- the devices screen ---

    void rowsForTheCards() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // The clock stands five and a half minutes after the device's last-seen time; the row is
        // expected to read five minutes, so part of a minute is dropped.
        app.clock = *parseIsoDateTime(QStringLiteral("2026-03-01T10:05:30Z"));
        // This device lacks deviceId, and its ios platform is expected to map to the iphone icon.
        server.enqueue(ScriptServer::json(200, R"({"data":[{"id":"7","name":"Pixel","platform":"ios","lastSeen":"2026-03-01T10:00:00Z"}]})"));
        DevicesController screen(app.context());
        screen.open();
        QTRY_COMPARE(screen.phase(), QStringLiteral("list"));
        const QVariantMap row = screen.devices().first().toMap();
        QCOMPARE(row.value("id").toString(), QStringLiteral("7"));
        // A missing deviceId comes through as an empty string, not as a failure.
        QCOMPARE(row.value("deviceId").toString(), QString());
        QCOMPARE(row.value("icon").toString(), QStringLiteral("iphone"));
        QCOMPARE(row.value("lastSeen").toString(), QStringLiteral("5 мин. назад"));
    }

    void removingAnotherDeviceRefetches() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // The removal tests sign in first so the effect of a removal on the session can be
        // checked.
        QVERIFY(signIn(server, app, profileJson(true, 5)));
        // A removal whose deviceId equals this value is the case that signs out.
        const QString own = app.deviceId();
        server.enqueue(ScriptServer::json(200, listJson({deviceJson("1", "Mine", own), deviceJson("2", "Other", "other")})));
        DevicesController screen(app.context());
        QSignalSpy signedOut(&screen, &DevicesController::signedOut);
        screen.open();
        QTRY_COMPARE(screen.count(), 2);
        // Two replies: the answer to the DELETE, then the list fetched after it.
        server.enqueue(ScriptServer::json(200, R"({"data":null})"));
        server.enqueue(ScriptServer::json(200, listJson({deviceJson("1", "Mine", own)})));
        screen.removeDevice(QStringLiteral("2"), QStringLiteral("other"));
        QTRY_COMPARE(screen.count(), 1);
        // Removing another device is expected to be followed by a fresh list fetch and no
        // sign-out.
        QCOMPARE(requestLines(server), (QList<QByteArray>{"GET /api/devices", "DELETE /api/devices/2", "GET /api/devices"}));
        QVERIFY(app.auth.state().signedIn());
        QCOMPARE(app.disconnects, 0);
        QCOMPARE(signedOut.count(), 0);
    }

    // Each confirmed removal runs, also while an earlier one is still on its way.
    void secondRemovalWhileOneRuns() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        QVERIFY(signIn(server, app, profileJson(true, 5)));
        const QString own = app.deviceId();
        server.enqueue(ScriptServer::json(200, listJson({deviceJson("1", "Mine", own), deviceJson("2", "Other", "other"),
                                                         deviceJson("3", "Third", "third")})));
        DevicesController screen(app.context());
        screen.open();
        QTRY_COMPARE(screen.count(), 3);
        // The first DELETE answers only after 300 ms, so the second removal starts while it is
        // still open.
        ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":null})");
        slow.delayMs = 300;
        server.enqueue(slow);
        server.enqueue(ScriptServer::json(200, R"({"data":null})"));
        // Any refetch after either removal gets the list with only this device, so the count ends
        // at 1 whichever removal finishes last.
        server.setDefaultReply(ScriptServer::json(200, listJson({deviceJson("1", "Mine", own)})));
        screen.removeDevice(QStringLiteral("2"), QStringLiteral("other"));
        QVERIFY(screen.removing());
        screen.removeDevice(QStringLiteral("3"), QStringLiteral("third"));
        QTRY_COMPARE(screen.count(), 1);
        QTRY_VERIFY(!screen.removing());
        const QList<QByteArray> lines = requestLines(server);
        // Only membership is checked, not the order of the two DELETE lines.
        QVERIFY2(lines.contains("DELETE /api/devices/2") && lines.contains("DELETE /api/devices/3"),
                 lines.join(", ").constData());
        QVERIFY(app.auth.state().signedIn());
    }

    void removingThisDeviceSignsOut() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        QVERIFY(signIn(server, app, profileJson(true, 5)));
        const QString own = app.deviceId();
        auto screen = std::make_unique<DevicesController>(app.context());
        QSignalSpy signedOut(screen.get(), &DevicesController::signedOut);
        server.enqueue(ScriptServer::json(200, R"({"data":null})"));
        // Passing the installation's own id as deviceId makes this the removal of this device.
        screen->removeDevice(QStringLiteral("1"), own);
        QTRY_COMPARE(signedOut.count(), 1);
        // Removing this device is expected to disconnect once, sign out, drop the stored token and
        // emit signedOut once.
        QCOMPARE(app.disconnects, 1);
        QVERIFY(!app.auth.state().signedIn());
        QVERIFY(!app.token().has_value());
        // No list refetch follows: the DELETE is the only request.
        QCOMPARE(requestLines(server), (QList<QByteArray>{"DELETE /api/devices/1"}));
    }

    // Signing out closes the screen: the removal must finish without it.
    void screenClosingDuringSignOut() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        QVERIFY(signIn(server, app, profileJson(true, 5)));
        auto screen = std::make_unique<DevicesController>(app.context());
        // Destroys the controller from inside the stateChanged handler while its removal is still
        // finishing; the token must still be cleared and one disconnect made.
        connect(&app.auth, &AuthNotifier::stateChanged, this, [&screen, &app] {
            if (!app.auth.state().signedIn()) {
                screen.reset();
            }
        });
        server.enqueue(ScriptServer::json(200, R"({"data":null})"));
        screen->removeDevice(QStringLiteral("1"), app.deviceId());
        QTRY_VERIFY(!screen);
        QTRY_VERIFY(!app.token().has_value());
        QCOMPARE(app.disconnects, 1);
    }

    void failedRemovalChangesNothing() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        QVERIFY(signIn(server, app, profileJson(true, 5)));
        DevicesController screen(app.context());
        // A server error on the removal of this device must leave the session and the connection
        // as they were.
        server.enqueue(ScriptServer::json(500, R"({"error":"later"})"));
        screen.removeDevice(QStringLiteral("1"), app.deviceId());
        QVERIFY(screen.removing());
        QTRY_VERIFY(!screen.removing());
        // Gives a late sign-out or refetch time to show up before the log is checked.
        QTest::qWait(200);
        QCOMPARE(requestLines(server), (QList<QByteArray>{"DELETE /api/devices/1"}));
        QVERIFY(app.auth.state().signedIn());
        QCOMPARE(app.disconnects, 0);
    }

    void periodicRefreshWhileShown() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // An empty list as the default reply, so every tick gets an answer.
        server.setDefaultReply(ScriptServer::json(200, listJson({})));
        auto screen = std::make_unique<DevicesController>(app.context());
        QVERIFY(!screen->refreshTimerRunning());
        screen->open();
        QVERIFY(screen->refreshTimerRunning());
        // At least four requests within 2 s: the first fetch from open plus ticks of the refresh
        // timer.
        QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() >= 4, 2000); // first fetch + ticks
        screen.reset();
        // 100 ms lets a request already on its way reach the log before the count is taken.
        QTest::qWait(100);
        const qsizetype after = server.requests().size();
        QTest::qWait(500);
        // No new request over the next 500 ms shows that the timer went away with the controller.
        QCOMPARE(server.requests().size(), after);
    }

    void limitAndShareFollowTheSession_data() {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("canShare");
        QTest::newRow("active, limit 3") << profileJson(true, 3) << 3 << true;
        // An expired plan still reports its limit, but sharing is not offered.
        QTest::newRow("expired, limit 2") << profileJson(false, 2) << 2 << false;
        // With no subscription the limit falls back to 5.
        QTest::newRow("no subscription")
            << QByteArray(R"({"data":{"id":"u1","email":"a@b.ru","vlessUuid":"v1","subscription":null}})") << 5 << false;
    }

    void limitAndShareFollowTheSession() {
        QFETCH(QByteArray, profile);
        QFETCH(int, limit);
        QFETCH(bool, canShare);
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        DevicesController screen(app.context());
        // Before sign-in the screen shows a limit of 5 and no sharing.
        QCOMPARE(screen.limit(), 5);
        QVERIFY(!screen.canShare());
        QSignalSpy changed(&screen, &DevicesController::changed);
        QVERIFY(signIn(server, app, profile));
        // changed must fire on sign-in so the screen's limit and sharing are read again.
        QVERIFY(changed.count() > 0);
        QCOMPARE(screen.limit(), limit);
        QCOMPARE(screen.canShare(), canShare);
    }

    // --- the share sheet ---

    void shareErrors_data() {
        // Known codes get their own messages only in exact upper case, and a code followed by a
        // colon and more text is still recognised; anything else, including 200 answers without a
        // usable token or expiry, gets the generic message.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString generic = QStringLiteral("Ошибка генерации кода");
        QTest::newRow("paid plan needed") << 403 << QByteArray(R"({"error":"SUBSCRIPTION_REQUIRED"})")
                                          << "Доступно только на платном плане";
        QTest::newRow("limit") << 403 << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED"})")
                               << "Достигнут лимит устройств";
        QTest::newRow("limit with more") << 403 << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED:3"})")
                                         << "Достигнут лимит устройств";
        QTest::newRow("code in other case") << 403 << QByteArray(R"({"error":"subscription_required"})") << generic;
        QTest::newRow("other text") << 500 << QByteArray(R"({"error":"Сервер занят"})") << generic;
        QTest::newRow("not JSON") << 502 << QByteArray("<html>bad gateway</html>") << generic;
        QTest::newRow("no expiry") << 200 << QByteArray(R"({"data":{"token":"t"}})") << generic;
        QTest::newRow("unreadable expiry") << 200 << QByteArray(R"({"data":{"token":"t","expiresAt":"soon"}})") << generic;
        QTest::newRow("null token") << 200 << QByteArray(R"({"data":{"token":null,"expiresAt":"2030-01-01T00:00:00Z"}})") << generic;
        QTest::newRow("data not an object") << 200 << QByteArray(R"({"data":[]})") << generic;
    }

    void shareErrors() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        server.enqueue(ScriptServer::json(status, body));
        ShareController sheet(app.context());
        // showCode switches to show mode and starts loading at once.
        sheet.showCode();
        QCOMPARE(sheet.mode(), QStringLiteral("show"));
        QVERIFY(sheet.loading());
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(sheet.error(), message);
        // No countdown runs after a failure.
        QVERIFY(!sheet.counting());
        QCOMPARE(server.requests().first().method + ' ' + server.requests().first().path,
                 QByteArray("POST /api/auth/share"));
    }

    void shareWithoutNetwork() {
        // Points at a port with nothing listening, so the request fails to connect and the generic
        // message is shown.
        Installation app(closedPortUrl());
        ShareController sheet(app.context());
        sheet.showCode();
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(sheet.error(), QStringLiteral("Ошибка генерации кода"));
    }

    void countdownFollowsTheExpiry() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        const QDateTime start = *parseIsoDateTime(QStringLiteral("2030-01-01T12:00:00Z"));
        app.clock = start;
        // The code expires 300 s after the clock, so the countdown starts at 5:00.
        server.enqueue(ScriptServer::json(200, shareJson(uuid, start.addSecs(300))));
        ShareController sheet(app.context());
        sheet.showCode();
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(sheet.error(), QString());
        QCOMPARE(sheet.link(), "velmoran://join?token=" + uuid);
        QCOMPARE(sheet.countdownText(), QStringLiteral("Действителен 5:00"));
        QVERIFY(sheet.counting());

        // Moves the clock to the given offset in milliseconds and waits for the ticker to show the
        // expected whole seconds and urgency.
        const auto at = [&](qint64 msecs, int seconds, bool urgent) {
            app.clock = start.addMSecs(msecs);
            QTRY_COMPARE(sheet.secondsLeft(), seconds);
            QCOMPARE(sheet.urgent(), urgent);
            QVERIFY(!sheet.expired());
            QVERIFY(sheet.counting());
        };
        at(500, 299, false);   // truncated toward zero
        // 60 s left is not yet urgent while 59 s is, so urgency begins below one minute.
        at(240000, 60, false);
        at(241000, 59, true);
        at(299000, 1, true);
        // At the expiry itself seconds left reach 0 and the code counts as expired.
        app.clock = start.addSecs(300);
        QTRY_VERIFY(!sheet.counting()); // the ticker stops at 0
        QCOMPARE(sheet.secondsLeft(), 0);
        QVERIFY(sheet.expired());
        // Past the expiry the value stays at 0 instead of going negative.
        app.clock = start.addSecs(400);
        QTest::qWait(100);
        QCOMPARE(sheet.secondsLeft(), 0);

        // "Обновить": a new code and a new countdown.
        server.enqueue(ScriptServer::json(200, shareJson("second-token", start.addSecs(600))));
        sheet.generateToken();
        QVERIFY(sheet.loading());
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(sheet.token(), QStringLiteral("second-token"));
        QCOMPARE(sheet.secondsLeft(), 200); // the clock stands at 400 s
        QVERIFY(sheet.counting());
    }

    void expiredOnArrival() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        const QDateTime start = *parseIsoDateTime(QStringLiteral("2030-01-01T12:00:00Z"));
        app.clock = start;
        // Expiry 30 s before the clock: seconds left stop at 0 and the ticker stops without
        // counting.
        server.enqueue(ScriptServer::json(200, shareJson(uuid, start.addSecs(-30))));
        ShareController sheet(app.context());
        sheet.showCode();
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(sheet.secondsLeft(), 0);
        QVERIFY(sheet.expired());
        QTRY_VERIFY(!sheet.counting());
    }

    void backStopsTheTickerAndReopeningAsksAgain() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        const QDateTime start = *parseIsoDateTime(QStringLiteral("2030-01-01T12:00:00Z"));
        app.clock = start;
        server.enqueue(ScriptServer::json(200, shareJson("first", start.addSecs(300))));
        server.enqueue(ScriptServer::json(200, shareJson("second", start.addSecs(300))));
        ShareController sheet(app.context());
        sheet.showCode();
        QTRY_VERIFY(!sheet.loading());
        // back returns to choose mode and stops the ticker but keeps the last token.
        sheet.back();
        QCOMPARE(sheet.mode(), QStringLiteral("choose"));
        QVERIFY(!sheet.counting());
        QCOMPARE(sheet.token(), QStringLiteral("first"));
        // Showing the code again asks the server for a new token instead of reusing the first, so
        // two requests are made.
        sheet.showCode();
        QTRY_COMPARE(sheet.token(), QStringLiteral("second"));
        QCOMPARE(server.requests().size(), 2);
        sheet.close();
        QVERIFY(!sheet.counting());
    }

    // The code a new device scans holds exactly the join link.
    void qrCodeDecodesToTheLink() {
        // zbarimg is an external barcode reader; without it the test is skipped rather than
        // failed.
        const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbarimg.isEmpty()) {
            QSKIP("zbarimg (zbar-tools) is not installed");
        }
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // app.clock is not set here, so the expiry is taken 300 s ahead of the real clock.
        server.enqueue(ScriptServer::json(200, shareJson(uuid, QDateTime::currentDateTimeUtc().addSecs(300))));
        ShareController sheet(app.context());
        sheet.showCode();
        QTRY_VERIFY(!sheet.loading());
        const auto code = QrCode::encode(sheet.link());
        QVERIFY(code.has_value());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("share.png"));
        QVERIFY(code->toImage(200, 10).save(file));
        QProcess zbar;
        // --raw prints only the decoded text and -q silences the summary, so the output is the
        // link alone.
        zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QVERIFY(zbar.waitForFinished(10000));
        QCOMPARE(zbar.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), "velmoran://join?token=" + uuid);
    }

    // --- the join screen ---

    void joinMessages_data() {
        // Known server texts for a used or expired link get the screen's own wording, a limit code
        // with or without a suffix gets the account-limit message, other text or a number is shown
        // as given, and empty, null, missing or unreadable errors, or a 200 answer without session
        // token or user, fall back to the generic message.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("used") << 400 << QByteArray(R"({"error":"Ссылка уже была использована"})")
                              << "Эта ссылка уже была использована";
        QTest::newRow("expired") << 400 << QByteArray(R"({"error":"Ссылка истекла"})")
                                 << "QR-код истёк. Попросите новый";
        QTest::newRow("unknown link") << 404 << QByteArray(R"({"error":"Недействительная ссылка"})")
                                      << "Недействительная ссылка";
        QTest::newRow("limit") << 403 << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED"})")
                               << "На этом аккаунте достигнут лимит устройств";
        QTest::newRow("limit with more") << 403 << QByteArray(R"({"error":"DEVICE_LIMIT_REACHED:2"})")
                                         << "На этом аккаунте достигнут лимит устройств";
        QTest::newRow("other text") << 500 << QByteArray(R"({"error":"Сервис обновляется"})")
                                    << "Сервис обновляется";
        QTest::newRow("number") << 500 << QByteArray(R"({"error":42})") << "42";
        QTest::newRow("empty text") << 400 << QByteArray(R"({"error":""})") << "Ошибка";
        QTest::newRow("null") << 400 << QByteArray(R"({"error":null})") << "Ошибка";
        QTest::newRow("no member") << 400 << QByteArray(R"({"message":"x"})") << "Ошибка";
        QTest::newRow("not JSON") << 502 << QByteArray("bad gateway") << "Ошибка";
        QTest::newRow("no session token") << 200 << QByteArray(R"({"data":{"user":{"id":"u1","email":"a@b.ru","vlessUuid":"v"}}})") << "Ошибка";
        QTest::newRow("no user") << 200 << QByteArray(R"({"data":{"token":"sess"}})") << "Ошибка";
    }

    void joinMessages() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        server.enqueue(ScriptServer::json(status, body));
        JoinController screen(app.context());
        screen.setToken(QStringLiteral("share-token"));
        screen.join();
        QVERIFY(screen.loading());
        QTRY_VERIFY(!screen.loading());
        QCOMPARE(screen.error(), message);
        // One request only: a failed join must not go on to register the device.
        QCOMPARE(server.requests().size(), 1);
        // A failed join also leaves no token and no session behind.
        QVERIFY(!app.token().has_value());
        QVERIFY(!app.auth.state().signedIn());
    }

    void joinWithoutNetwork() {
        // Nothing listens on this port, so the join fails to connect and shows the generic
        // message.
        Installation app(closedPortUrl());
        JoinController screen(app.context());
        screen.setToken(QStringLiteral("share-token"));
        screen.join();
        QTRY_VERIFY(!screen.loading());
        QCOMPARE(screen.error(), QStringLiteral("Ошибка"));
    }

    // A second link opens the same screen with a new token: the old error and a late answer
    // about the old token leave it alone.
    void newTokenStartsAfresh() {
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        // Two replies: an expired-link error for token-a, then a slow used-link error that belongs
        // to token-b.
        server.enqueue(ScriptServer::json(400, R"({"error":"Ссылка истекла"})"));
        server.enqueue(ScriptServer::Reply{400, R"({"error":"Ссылка уже была использована"})",
                                           ScriptServer::Behaviour::Answer, 300});
        JoinController screen(app.context());
        screen.setToken(QStringLiteral("token-a"));
        screen.join();
        QTRY_VERIFY(!screen.loading());
        QCOMPARE(screen.error(), QStringLiteral("QR-код истёк. Попросите новый"));
        screen.setToken(QStringLiteral("token-b"));
        // setToken clears the previous token's error.
        QCOMPARE(screen.error(), QString());
        screen.join(); // the slow answer
        QTRY_COMPARE(server.requests().size(), 2);
        // Switching to token-c while the token-b request is pending stops loading at once, and its
        // late answer must not set an error.
        screen.setToken(QStringLiteral("token-c"));
        QVERIFY(!screen.loading());
        QTest::qWait(500);
        QCOMPARE(screen.error(), QString());
        QVERIFY(!screen.loading());
    }

    void joinSignsIn_data() {
        QTest::addColumn<QByteArray>("subscription");
        // A subscription without devicesLimit and a null one; both must reach the profile cache as
        // sent.
        QTest::newRow("with subscription")
            << QByteArray(R"({"isActive":true,"endDate":"2030-01-01T00:00:00Z","planName":"Premium","daysLeft":30})");
        QTest::newRow("null subscription") << QByteArray("null");
    }

    void joinSignsIn() {
        QFETCH(QByteArray, subscription);
        ScriptServer server;
        QVERIFY(server.listen());
        Installation app(server.baseUrl());
        const QByteArray user = R"({"id":"u7","email":"owner@example.org","vlessUuid":"v7"})";
        // Three replies in order: the join answer with the session token, device registration,
        // then the profile.
        server.enqueue(ScriptServer::json(200, R"({"data":{"token":"session-7","user":)" + user +
                                                   R"(,"subscription":)" + subscription + "}}"));
        server.enqueue(ScriptServer::json(200, "{}"));
        server.enqueue(ScriptServer::json(200, R"({"data":{"id":"u7","email":"owner@example.org","vlessUuid":"v7","subscription":)" +
                                                   subscription + "}}"));
        JoinController screen(app.context());
        // The token holds a slash and a space to show that it goes into the JSON body unchanged.
        screen.setToken(QStringLiteral("share/token 1"));
        screen.join();
        // A second request would take the registration reply and put the queue out of step.
        screen.join(); // a second press while loading sends nothing
        QTRY_VERIFY(app.auth.state().signedIn());
        QCOMPARE(app.auth.state().user()->email(), QStringLiteral("owner@example.org"));
        QCOMPARE(screen.error(), QString());

        const auto &join = server.requests().at(0);
        QCOMPARE(join.method + ' ' + join.path, QByteArray("POST /api/auth/join"));
        QCOMPARE(QJsonDocument::fromJson(join.body).object(), (QJsonObject{{"token", "share/token 1"}}));
        // The join request carries the installation's device id, name and platform headers.
        QCOMPARE(join.header("x-device-id"), app.deviceId().toUtf8());
        QCOMPARE(join.header("x-device-name"), QByteArray("Unknown Device"));
        QCOMPARE(join.header("x-device-platform"), QByteArray("macos"));
        QCOMPARE(server.requests().at(1).path, QByteArray("/api/devices/register"));
        // Registration uses the session token that came back from the join.
        QCOMPARE(server.requests().at(1).header("authorization"), QByteArray("Bearer session-7"));
        QCOMPARE(server.requests().size(), 3);

        QCOMPARE(app.token(), std::optional<QString>(QStringLiteral("session-7")));
        // The cached profile is parsed as JSON; with no cache the empty string gives an empty
        // object and the checks below fail.
        const QJsonObject cached = QJsonDocument::fromJson(app.profileCache().value_or(QString()).toUtf8()).object();
        QCOMPARE(cached.value("email").toString(), QStringLiteral("owner@example.org"));
        QVERIFY(cached.contains("subscription"));
        // The subscription key must be present even when null, and be null exactly when the server
        // sent null.
        QCOMPARE(cached.value("subscription").isNull(), subscription == "null");
    }
};

// Runs the slots under a core application without a GUI, so sockets, timers and the event loop
// work without a display.
QTEST_GUILESS_MAIN(TestDevicesControllers)
#include "test_devices_controllers.moc"
