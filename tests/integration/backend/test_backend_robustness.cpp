// The stand-in backend under bad input, concurrent requests, restarts and kills.

#include "backend_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmoran::tests;

namespace {

// Reads the "token" member of the answer's data object; an answer without that member, or without
// a data object, gives an empty string.
QString tokenOf(const Answer &answer)
{
    return answer.dataObject().value(QStringLiteral("token")).toString();
}

QString integrityOf(const QString &path)
{
    sqlite3 *db = nullptr;
    QString result;
    // The close further down runs on both paths, because sqlite3_open_v2 can hand back a handle
    // even when it fails, and closing a null handle does nothing.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        // Finalizing a null statement does nothing, so this also runs when the prepare failed.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// Runs `work(i)` for i in [0, count) on `count` threads released together.
template <typename Work> void atOnce(int count, Work work)
{
    // Each thread counts itself in, then spins until all count threads have arrived. The requests
    // therefore start as close together as the scheduler allows, not staggered by thread creation.
    std::atomic<int> ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // i is captured by value because the loop variable keeps changing. ready, count and work
        // are captured by reference; they stay alive because every thread is joined before the
        // function returns.
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < count)
                std::this_thread::yield();
            work(i);
        });
    }
    // Joining before returning keeps the captured references valid, and every work(i) has finished
    // before the caller reads its counters.
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

// One backend process serves the whole class. The cases that restart or kill a process start their
// own BackendProcess, so m_backend keeps running for the other cases.
class TestBackendRobustness final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Signs in once and keeps the bearer token for the badInput rows that send an authenticated
    // request.
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        m_token = m_backend.tokenFor(QStringLiteral("robust@example.org"), QStringLiteral("robust"));
        QVERIFY(!m_token.isEmpty());
    }

    // Each row gives the method, path, raw body, whether to send m_token, and the expected status.
    // Rows expect 400 for bodies the parser or field checks must refuse, 413 for size, 404 for
    // unknown paths and 405 for a known path with the wrong method.
    void badInput_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        const QString post = QStringLiteral("POST");
        const QString sendCode = QStringLiteral("/api/auth/send-code");
        const QString verify = QStringLiteral("/api/auth/verify-code");
        QTest::newRow("malformed JSON") << post << sendCode << QByteArray("{\"email\":") << false << 400;
        QTest::newRow("array body") << post << sendCode << QByteArray("[1,2]") << false << 400;
        QTest::newRow("text body") << post << sendCode << QByteArray("\"a@b.cd\"") << false << 400;
        QTest::newRow("missing member") << post << sendCode << QByteArray("{}") << false << 400;
        QTest::newRow("member of the wrong kind") << post << sendCode << QByteArray("{\"email\":5}") << false << 400;
        QTest::newRow("null member") << post << sendCode << QByteArray("{\"email\":null}") << false << 400;
        QTest::newRow("invalid UTF-8") << post << sendCode << QByteArray("{\"email\":\"\xff\xfe@x.org\"}") << false << 400;
        QTest::newRow("device not an object")
            << post << verify << QByteArray(R"({"email":"a@b.cd","code":"123456","device":"mac"})") << false << 400;
        QTest::newRow("device without its id")
            << post << verify << QByteArray(R"({"email":"a@b.cd","code":"123456","device":{"name":"n","platform":"macos"}})")
            << false << 400;
        // 70 * 1024 = 71680 bytes of local part push the body past 64 KiB (65536 bytes), so the
        // size limit answers 413 before any field is checked.
        QTest::newRow("body over 64 KiB")
            << post << sendCode << (QByteArray("{\"email\":\"") + QByteArray(70 * 1024, 'a') + "@x.org\"}") << false << 413;
        // 30000 opening brackets and nothing else; the server must answer a plain 400 and stay up,
        // not fail on the nesting depth.
        QTest::newRow("deeply nested JSON") << post << sendCode << QByteArray(30000, '[') << false << 400;
        // A 300-character local part makes the address too long while the whole body stays far
        // below the size limit, so this row hits the field-length check, not the 413.
        QTest::newRow("overlong member") << post << sendCode
                                         << (QByteArray("{\"email\":\"") + QByteArray(300, 'a') + "@x.org\"}") << false << 400;
        QTest::newRow("promo code of the wrong kind") << post << "/api/promo/apply" << QByteArray(R"({"code":["A"]})") << true << 400;
        QTest::newRow("heartbeat with an array") << post << "/api/devices/heartbeat" << QByteArray("[]") << true << 400;
        QTest::newRow("overlong excluded domain")
            << "GET" << QStringLiteral("/api/config?excluded=") + QString(300, QLatin1Char('a')) << QByteArray() << true << 400;
        QTest::newRow("unknown API path") << "GET" << "/api/nothing" << QByteArray() << false << 404;
        QTest::newRow("unknown path") << "GET" << "/nothing" << QByteArray() << false << 404;
        QTest::newRow("GET on a POST path") << "GET" << sendCode << QByteArray() << false << 405;
        QTest::newRow("PUT on a GET path") << "PUT" << "/api/servers" << QByteArray("{}") << false << 405;
        // DELETE is only accepted on /api/devices/<id>, as restartKeepsData uses it, so the bare
        // collection path is a method mismatch.
        QTest::newRow("DELETE without an id") << "DELETE" << "/api/devices" << QByteArray("{}") << true << 405;
        QTest::newRow("PATCH on a POST path") << "PATCH" << "/api/promo/apply" << QByteArray("{}") << true << 405;
    }

    void badInput()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        Headers headers;
        if (signedIn)
            headers.emplace("Authorization", "Bearer " + m_token.toStdString());
        // The generic request call sends the body bytes unchanged, so malformed JSON reaches the
        // server exactly as written in the row.
        const Answer answer = m_backend.request(method.toStdString(), path.toStdString(), body.toStdString(), headers);
        QCOMPARE(answer.status, status);
        // Every refusal must carry an error text; on failure the raw answer is printed.
        QVERIFY2(!answer.error().isEmpty(), answer.raw.c_str());
        // A plain GET right after each bad request shows that the request neither stopped the
        // server nor left it unable to answer.
        QCOMPARE(m_backend.get("/api/servers").status, 200);
    }

    // A 200-character device id in the device headers must be refused with 400 before any QR code
    // is created.
    void overlongDeviceHeader()
    {
        const Answer answer = m_backend.post("/api/qr/create", {}, {},
                                             deviceHeaders(QString(200, QLatin1Char('x'))));
        QCOMPARE(answer.status, 400);
        QVERIFY(!answer.error().isEmpty());
    }

    // Counts the log lines, makes three requests with three different outcomes, then expects
    // exactly three new lines, one per request, including the refused one.
    void oneLogLinePerRequest()
    {
        // A line is written just after its answer, so let earlier ones land first.
        QTest::qWait(200);
        // Lines are counted by newline characters, so mid(before) in the lambda below skips every
        // line already written.
        const int before = m_backend.log().count(QLatin1Char('\n'));
        QCOMPARE(m_backend.get("/api/servers").status, 200);
        QCOMPARE(m_backend.get("/api/nothing").status, 404);
        // A 70 KiB body of blanks trips the size limit, so even a body the server never parses
        // must produce its line.
        QCOMPARE(m_backend.request("POST", "/api/auth/send-code", std::string(70 * 1024, ' ')).status, 413);
        const auto newLines = [&] {
            // Sorting makes the check independent of the order in which the three lines were
            // written.
            QStringList lines = m_backend.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(before);
            for (QString &line : lines)
                line = line.section(QLatin1Char(' '), 1); // drop the time stamp
            lines.sort();
            return lines;
        };
        // First waits up to 2 s for three lines, then waits again and recounts, so a late fourth
        // line would still fail the exact count.
        QTRY_COMPARE_WITH_TIMEOUT(newLines().size(), 3, 2000);
        QTest::qWait(200);
        const QStringList lines = newLines();
        QCOMPARE(lines.size(), 3);
        const QStringList expected{QStringLiteral("GET /api/nothing 404"), QStringLiteral("GET /api/servers 200"),
                                   QStringLiteral("POST /api/auth/send-code 413")};
        for (int i = 0; i < 3; ++i) {
            // Each line must be the method, path and status followed by a whole number of
            // milliseconds, as in "GET /api/nothing 404 0ms". escape keeps the slashes and dots of
            // the expected text literal.
            QVERIFY2(QRegularExpression(QStringLiteral("^%1 \\d+ms$").arg(QRegularExpression::escape(expected[i])))
                         .match(lines[i]).hasMatch(),
                     qPrintable(lines[i]));
        }
    }

    // Sixteen clients apply the same promo code to one account at once. Exactly one may succeed,
    // and the end date must move by the code's 30 days once, not once per success.
    void samePromoCodeAtOnce()
    {
        const QString token = m_backend.tokenFor(QStringLiteral("race-promo@example.org"), QStringLiteral("p"));
        // Reads the subscription's endDate from the profile as an ISO date; a missing member gives
        // an invalid QDateTime.
        const auto endOf = [&] {
            return QDateTime::fromString(m_backend.get("/api/auth/profile", token).dataObject()
                                             .value(QStringLiteral("subscription")).toObject()
                                             .value(QStringLiteral("endDate")).toString(),
                                         Qt::ISODate);
        };
        const QDateTime before = endOf();
        // On a loaded machine a client may not get through at all (status 0); that is no answer,
        // but every answer that came must be the one success or the refusal.
        std::atomic<int> accepted = 0, refused = 0, unreached = 0;
        atOnce(16, [&](int) {
            const Answer answer = m_backend.post(
                "/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, token);
            if (answer.status == 200)
                ++accepted;
            else if (answer.status == 409 && answer.error() == QStringLiteral("Промокод уже использован"))
                ++refused;
            else if (answer.status == 0)
                ++unreached;
        });
        // Exactly one 200 among the sixteen answers.
        QCOMPARE(accepted.load(), 1);
        // Every other client must be counted as refused or unreached; any other status leaves the
        // sum below 15.
        QCOMPARE(refused.load() + unreached.load(), 15);
        // At most two clients may go unanswered, so a server that is mostly unreachable cannot
        // pass.
        QVERIFY(unreached.load() <= 2);
        // 30 * 86400 = 2592000 seconds, the 30 days the code grants; a second grant would show 60
        // days.
        QCOMPARE(before.secsTo(endOf()), 30 * 86400);
    }

    // Registering takes one device slot. Of 12 concurrent logins from new devices, only 4 may fit
    // under the limit of 5 named in the refusal, and the device list must end at exactly 5.
    void deviceLimitUnderConcurrentSignIns()
    {
        const QString email = QStringLiteral("race-limit@example.org");
        const QString password = QStringLiteral("password-1234");
        const Answer registered = m_backend.post(
            "/api/auth/register", {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}, {},
            deviceHeaders(QStringLiteral("first")));
        QCOMPARE(registered.status, 200);
        std::atomic<int> admitted = 0, limited = 0;
        atOnce(12, [&](int i) {
            const Answer answer = m_backend.post(
                "/api/auth/login", {{QStringLiteral("email"), email}, {QStringLiteral("password"), password},
                                    {QStringLiteral("device"), device(QStringLiteral("racer-%1").arg(i))}});
            if (answer.status == 200)
                ++admitted;
            else if (answer.error() == QLatin1String("DEVICE_LIMIT_REACHED:5"))
                ++limited;
        });
        // 4 admitted and 8 limited add up to all 12, so no login may end in any other way.
        QCOMPARE(admitted.load(), 4);
        QCOMPARE(limited.load(), 8);
        QCOMPARE(m_backend.get("/api/devices", tokenOf(registered)).data().toArray().size(), 5);
    }

    // The same scenario runs after a graceful stop and after a hard kill.
    void restartKeepsData_data()
    {
        QTest::addColumn<bool>("hard");
        QTest::newRow("stopped by SIGTERM") << false;
        QTest::newRow("killed by SIGKILL") << true;
    }

    // Builds state through several kinds of write: a code sign-in, a second device, a promo grant,
    // a device removal and a share link. It then restarts on the same database and checks that
    // each write survived.
    void restartKeepsData()
    {
        QFETCH(bool, hard);
        // Uses its own process, so stopping or killing it leaves m_backend untouched for the other
        // cases.
        BackendProcess backend;
        QVERIFY(backend.start());
        const QString email = QStringLiteral("keeper@example.org");
        const Answer first = backend.signInWithCode(email, QStringLiteral("keeper-1"));
        const QString owner = tokenOf(first);
        // A second device on the same account; its token must be refused once its device row is
        // deleted.
        const QString removed = backend.tokenFor(email, QStringLiteral("keeper-2"));
        QCOMPARE(backend.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, owner).status, 200);
        const QJsonArray devices = backend.get("/api/devices", owner).data().toArray();
        // Deletes the entry at index 1. The owner's token must still work afterwards and one
        // device must remain, so that entry has to be the second device.
        QCOMPARE(backend.del("/api/devices/" + devices[1].toObject().value(QStringLiteral("id")).toString().toStdString(),
                             {}, owner).status,
                 200);
        const QString share = tokenOf(backend.post("/api/auth/share", {}, owner));
        const QJsonObject profile = backend.get("/api/auth/profile", owner).dataObject();

        // A true hard selects the data row's SIGKILL case; false selects the SIGTERM case.
        backend.stop(hard);
        QVERIFY(backend.start());
        // The whole profile object must match the one read before the restart, including the end
        // date extended by the promo code.
        QCOMPARE(backend.get("/api/auth/profile", owner).dataObject(), profile);
        // The device removal must also survive the restart.
        QCOMPARE(backend.get("/api/auth/profile", removed).error(), QStringLiteral("DEVICE_REMOVED"));
        QCOMPARE(backend.get("/api/devices", owner).data().toArray().size(), 1);
        // 409 shows that the promo code's single use was stored, not just held in memory.
        QCOMPARE(backend.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, owner).status, 409);
        // The share link issued before the restart must still be valid and unused.
        QCOMPARE(backend.post("/api/auth/join", {{QStringLiteral("token"), share}}, {},
                              deviceHeaders(QStringLiteral("keeper-3"))).status,
                 200);
    }

    // Four writers create accounts until the process is killed mid-stream. Every token answered
    // before the kill must work after a restart, and the file must pass SQLite's integrity check.
    void killDuringWritesLosesNothingAnswered()
    {
        BackendProcess backend;
        QVERIFY(backend.start());
        std::mutex mutex;
        QStringList answered;
        std::atomic<bool> stop = false;
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&, w] {
                // Each writer builds its address from its own w and i, so no two sign-ins use the
                // same account.
                for (int i = 0; !stop; ++i) {
                    const QString email = QStringLiteral("w%1-%2@example.org").arg(w).arg(i);
                    const QString token = backend.tokenFor(email, QStringLiteral("device"));
                    // An empty token means the sign-in failed, as happens once the process is
                    // gone, so the writer stops.
                    if (token.isEmpty())
                        return;
                    // The guard serialises appends to the shared list from the four threads.
                    const std::lock_guard guard(mutex);
                    answered.append(token);
                }
            });
        }
        // Gives the writers 400 ms of steady sign-ins before the kill.
        QTest::qWait(400);
        backend.stop(true);
        // stop is set only after the kill, so writers waiting on a request return through the
        // empty-token path or on their next loop check.
        stop = true;
        for (std::thread &writer : writers)
            writer.join();
        // More than four answered sign-ins means the kill landed in a stream of writes, not on an
        // idle server.
        QVERIFY(answered.size() > 4);

        // The check reads the file while the process is down, so a restart cannot rewrite the
        // database before it is inspected.
        QCOMPARE(integrityOf(backend.databasePath()), QStringLiteral("ok"));
        QVERIFY(backend.start());
        for (const QString &token : answered)
            QCOMPARE(backend.get("/api/auth/profile", token).status, 200);
    }

private:
    // Started once in initTestCase and shared by every case that does not need its own process.
    BackendProcess m_backend;
    // Session from initTestCase, sent by the badInput rows whose signedIn column is true.
    QString m_token;
};

QTEST_GUILESS_MAIN(TestBackendRobustness)
#include "test_backend_robustness.moc"
