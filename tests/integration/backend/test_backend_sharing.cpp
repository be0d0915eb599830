// Share links and QR sign-in against the real stand-in backend.

#include "backend_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace velmoran::tests;

namespace {

QString tokenOf(const Answer &answer)
{
    return answer.dataObject().value(QStringLiteral("token")).toString();
}

// Reads the "status" member of the data object, the state the QR status endpoint reports.
QString statusOf(const Answer &answer)
{
    return answer.dataObject().value(QStringLiteral("status")).toString();
}

} // namespace

// Uses two processes: m_backend with the default lifetimes, and m_short, whose share links and QR
// codes are given a lifetime of 1 so the expiry rows only need to wait 1100 ms.
class TestBackendSharing final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        QVERIFY(m_short.start({QStringLiteral("--share-ttl"), QStringLiteral("1"),
                               QStringLiteral("--qr-ttl"), QStringLiteral("1")}));
    }

    // Only an account on a running paid plan may create a share link, whether that is a seeded
    // account or a trial moved to the paid plan by promo code. Trial, lapsed and no-subscription
    // accounts get SUBSCRIPTION_REQUIRED.
    void share_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString required = QStringLiteral("SUBSCRIPTION_REQUIRED");
        QTest::newRow("trial") << "trial" << 403 << required;
        QTest::newRow("paid plan") << "paid@example.org" << 200 << QString();
        QTest::newRow("paid plan that ended") << "expired@example.org" << 403 << required;
        QTest::newRow("no subscription") << "nosub@example.org" << 403 << required;
        QTest::newRow("trial moved to paid by promo") << "promo" << 200 << QString();
    }

    void share()
    {
        QFETCH(QString, account);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Builds a session of the account kind the row names, using ownerToken.
        const QString token = ownerToken(m_backend, account);
        // An empty token means the login or the promo step failed, so the row cannot go on.
        QVERIFY(!token.isEmpty());
        const Answer answer = m_backend.post("/api/auth/share", {}, token);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        // Refused rows stop here once the status and error text match.
        if (status != 200)
            return;
        // A UUID, so store referral links can carry it too.
        QVERIFY(QRegularExpression(QStringLiteral("^[a-f0-9\\-]{36}$")).match(tokenOf(answer)).hasMatch());
        const QDateTime expires = QDateTime::fromString(
            answer.dataObject().value(QStringLiteral("expiresAt")).toString(), Qt::ISODate);
        QVERIFY(expires.isValid());
        // The link must expire 300 seconds after now, with 5 seconds of slack for the request
        // round trip.
        QVERIFY(qAbs(expires.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch() - 300) <= 5);
    }

    // Each row names the state the link is put in before the counted join, the expected status,
    // and the error text, which stays empty on success.
    void join_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("fresh link") << "fresh" << 200 << QString();
        QTest::newRow("used link") << "used" << 409 << QStringLiteral("Ссылка уже была использована");
        QTest::newRow("unknown link") << "unknown" << 404 << QStringLiteral("Недействительная ссылка");
        QTest::newRow("expired link") << "expired" << 410 << QStringLiteral("Ссылка истекла");
    }

    // Each row starts from a fresh promo owner and a fresh share link, puts the link into the
    // row's state, then joins from a new device id and compares the owner's device list before and
    // after.
    void join()
    {
        QFETCH(QString, link);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The expired row uses m_short, whose links last 1, so the 1100 ms wait below outlives it.
        BackendProcess &backend = link == QLatin1String("expired") ? m_short : m_backend;
        const QString owner = ownerToken(backend, QStringLiteral("promo"));
        const QString ownerEmail =
            backend.get("/api/auth/profile", owner).dataObject().value(QStringLiteral("email")).toString();
        QString token = tokenOf(backend.post("/api/auth/share", {}, owner));
        QVERIFY(!token.isEmpty());
        const auto joinWith = [&backend](const QString &shareToken, const QString &deviceId) {
            return backend.post("/api/auth/join", {{QStringLiteral("token"), shareToken}}, {},
                                deviceHeaders(deviceId));
        };
        // A first join spends the link, so the counted join that follows meets a used link.
        if (link == QLatin1String("used"))
            QCOMPARE(joinWith(token, QStringLiteral("first-joiner")).status, 200);
        else if (link == QLatin1String("unknown"))
            token = QStringLiteral("00000000-0000-4000-8000-000000000000");
        else if (link == QLatin1String("expired"))
            QTest::qWait(1100);

        // Device count before the counted join, so the checks below can tell whether a row was
        // added.
        const int before = backend.get("/api/devices", owner).data().toArray().size();
        const Answer answer = joinWith(token, QStringLiteral("joiner"));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        const QJsonArray devices = backend.get("/api/devices", owner).data().toArray();
        // A refused join must leave the owner's device list unchanged.
        if (status != 200) {
            QCOMPARE(devices.size(), before);
            return;
        }
        QCOMPARE(devices.size(), before + 1);
        // The joiner's row is expected last in the list, with the name and platform the backend
        // records for a join whose headers come from deviceHeaders with only an id.
        const QJsonObject joined = devices.last().toObject();
        QCOMPARE(joined.value(QStringLiteral("deviceId")).toString(), QStringLiteral("joiner"));
        QCOMPARE(joined.value(QStringLiteral("name")).toString(), QStringLiteral("Unknown Device"));
        QCOMPARE(joined.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
        const QJsonObject data = answer.dataObject();
        // The joiner is signed into the owner's account and shares its Premium plan, and the
        // returned token resolves to the owner's profile.
        QCOMPARE(data.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(), ownerEmail);
        QCOMPARE(data.value(QStringLiteral("subscription")).toObject().value(QStringLiteral("planName")).toString(),
                 QStringLiteral("Premium"));
        QCOMPARE(backend.get("/api/auth/profile", tokenOf(answer)).dataObject()
                     .value(QStringLiteral("email")).toString(),
                 ownerEmail);
    }

    // A join without device headers is refused with 400, and the same link then still admits a
    // device that sends them.
    void joinNeedsTheDeviceHeaders()
    {
        const QString owner = ownerToken(m_backend, QStringLiteral("promo"));
        const QString token = tokenOf(m_backend.post("/api/auth/share", {}, owner));
        const Answer answer = m_backend.post("/api/auth/join", {{QStringLiteral("token"), token}});
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.error(), QStringLiteral("Отсутствует заголовок X-Device-Id"));
        // The refused attempt did not spend the link.
        QCOMPARE(m_backend.post("/api/auth/join", {{QStringLiteral("token"), token}}, {},
                                deviceHeaders(QStringLiteral("late")))
                     .status,
                 200);
    }

    // Walks the whole QR flow: a device without a session creates a code, the signed-in owner
    // confirms it, and the waiting device picks up a session exactly once.
    void qrSignIn()
    {
        const QString owner = ownerToken(m_backend, QStringLiteral("trial"));
        const QString ownerEmail =
            m_backend.get("/api/auth/profile", owner).dataObject().value(QStringLiteral("email")).toString();
        const Answer created = m_backend.post("/api/qr/create", {}, {},
                                              deviceHeaders(QStringLiteral("tv-box"), QStringLiteral("Гостиная")));
        QCOMPARE(created.status, 200);
        // Codes from m_backend live 120; qrRefusals checks that m_short's live 1.
        QCOMPARE(created.dataObject().value(QStringLiteral("ttl")).toInt(), 120);
        const QString qr = tokenOf(created);
        // Both the QR token and the session picked up later are 64 characters long.
        QCOMPARE(qr.size(), 64);
        const std::string statusPath = "/api/qr/status?token=" + qr.toStdString();
        QCOMPARE(statusOf(m_backend.get(statusPath)), QStringLiteral("waiting"));

        // A confirm without a bearer is refused with 401 and leaves the code waiting, since the
        // signed-in confirm right after still succeeds.
        QCOMPARE(m_backend.post("/api/qr/confirm", {{QStringLiteral("token"), qr}}).status, 401);
        const Answer confirmed = m_backend.post("/api/qr/confirm", {{QStringLiteral("token"), qr}}, owner);
        QCOMPARE(confirmed.status, 200);
        QCOMPARE(confirmed.dataObject().value(QStringLiteral("deviceName")).toString(), QStringLiteral("Гостиная"));
        const QJsonObject subscription =
            confirmed.dataObject().value(QStringLiteral("subscription")).toObject();
        QCOMPARE(subscription.value(QStringLiteral("planName")).toString(), QStringLiteral("Free Trial"));
        // A new trial owner has 3 days left, the same trial newAccountGetsTheTrial checks.
        QCOMPARE(subscription.value(QStringLiteral("daysLeft")).toInt(), 3);

        // The first poll after the confirm hands over the session token.
        const Answer picked = m_backend.get(statusPath);
        QCOMPARE(statusOf(picked), QStringLiteral("confirmed"));
        const QString session = tokenOf(picked);
        QCOMPARE(session.size(), 64);
        QCOMPARE(m_backend.get("/api/auth/profile", session).dataObject().value(QStringLiteral("email")).toString(),
                 ownerEmail);
        const QJsonArray devices = m_backend.get("/api/devices", owner).data().toArray();
        // The QR device joins the owner's device list, expected as its last entry.
        QCOMPARE(devices.last().toObject().value(QStringLiteral("deviceId")).toString(), QStringLiteral("tv-box"));

        // The session token is handed out once.
        const Answer again = m_backend.get(statusPath);
        QCOMPARE(statusOf(again), QStringLiteral("used"));
        QVERIFY(!again.dataObject().contains(QStringLiteral("token")));
        const Answer twice = m_backend.post("/api/qr/confirm", {{QStringLiteral("token"), qr}}, owner);
        QCOMPARE(twice.status, 409);
        QCOMPARE(twice.error(), QStringLiteral("QR-код уже подтверждён"));
    }

    // A dead code polled through status still answers 200 with status "expired", whether its time
    // ran out or its device was removed; confirm on an expired code is an error, 410.
    void qrRefusals_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("qr");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer"); // "error" text, or the "status" member
        const QString unknown = QStringLiteral("Недействительный QR-код");
        QTest::newRow("status of an unknown code") << "status" << "unknown" << 404 << unknown;
        QTest::newRow("status without a code") << "status" << "missing" << 400
                                               << QStringLiteral("Отсутствует параметр token");
        QTest::newRow("status of an expired code") << "status" << "expired" << 200 << QStringLiteral("expired");
        QTest::newRow("confirm an unknown code") << "confirm" << "unknown" << 404 << unknown;
        QTest::newRow("confirm an expired code") << "confirm" << "expired" << 410 << QStringLiteral("QR-код истёк");
        QTest::newRow("status after the device was removed") << "status" << "removed" << 200
                                                             << QStringLiteral("expired");
    }

    // Prepares the code the row names (never issued, absent, expired or with its device removed),
    // then runs the row's step against it and compares the status member or the error text.
    void qrRefusals()
    {
        QFETCH(QString, step);
        QFETCH(QString, qr);
        QFETCH(int, status);
        QFETCH(QString, answer);
        // Expired rows need m_short's 1-unit lifetime; every other row uses m_backend.
        BackendProcess &backend = qr == QLatin1String("expired") ? m_short : m_backend;
        const QString owner = ownerToken(backend, QStringLiteral("trial"));
        // 64 'a' characters have the shape of a real code but were never issued, which is the
        // unknown case.
        QString token = QString(64, QLatin1Char('a'));
        if (qr == QLatin1String("missing")) {
            token.clear();
        } else if (qr != QLatin1String("unknown")) {
            const Answer created = backend.post("/api/qr/create", {}, {}, deviceHeaders(QStringLiteral("waiting-box")));
            // m_short issues codes with ttl 1 and m_backend with ttl 120, so this also confirms
            // the row reached the intended process.
            QCOMPARE(created.dataObject().value(QStringLiteral("ttl")).toInt(), qr == QLatin1String("expired") ? 1 : 120);
            token = tokenOf(created);
        }
        if (qr == QLatin1String("expired"))
            QTest::qWait(1100);
        // Confirms the code, then deletes the device row it created, so a later poll finds a code
        // whose session is gone.
        if (qr == QLatin1String("removed")) {
            QCOMPARE(backend.post("/api/qr/confirm", {{QStringLiteral("token"), token}}, owner).status, 200);
            const QJsonArray devices = backend.get("/api/devices", owner).data().toArray();
            const QString row = devices.last().toObject().value(QStringLiteral("id")).toString();
            QCOMPARE(backend.del("/api/devices/" + row.toStdString(), {}, owner).status, 200);
        }
        // With an empty token the query string is left out entirely, which produces the
        // missing-parameter refusal.
        const Answer result = step == QLatin1String("status")
            ? backend.get("/api/qr/status" + (token.isEmpty() ? std::string() : "?token=" + token.toStdString()))
            : backend.post("/api/qr/confirm", {{QStringLiteral("token"), token}}, owner);
        QCOMPARE(result.status, status);
        // Success rows compare the status member, refusals the error text.
        QCOMPARE(status == 200 ? statusOf(result) : result.error(), answer);
    }

    // Creating a QR code without device headers is refused with 400.
    void qrCreateNeedsTheDeviceHeaders()
    {
        const Answer answer = m_backend.post("/api/qr/create");
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.error(), QStringLiteral("Отсутствует заголовок X-Device-Id"));
    }

private:
    // A session of the kind of account the row names: "trial" and "promo" are new accounts (the
    // latter moved to the paid plan by a promo code), anything else a seeded address.
    QString ownerToken(BackendProcess &backend, const QString &account)
    {
        // Seeded addresses sign in with the seeded password, each time from a fresh device id
        // taken from the counter.
        if (account.contains(QLatin1Char('@'))) {
            return tokenOf(backend.post("/api/auth/login",
                                        {{QStringLiteral("email"), account},
                                         {QStringLiteral("password"), QStringLiteral("correct-horse")},
                                         {QStringLiteral("device"), device(QStringLiteral("owner-%1").arg(++m_counter))}}));
        }
        // New accounts take a unique address from the same counter.
        const QString token = backend.tokenFor(QStringLiteral("owner%1@example.org").arg(++m_counter),
                                               QStringLiteral("owner-device"));
        if (account == QLatin1String("promo")) {
            const Answer promo = backend.post(
                "/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, token);
            // An empty token tells the caller the promo step failed; the share and join cases then
            // fail their emptiness checks.
            if (promo.status != 200)
                return {};
        }
        return token;
    }

    BackendProcess m_backend;
    BackendProcess m_short;
    // Shared by new-account addresses and seeded-login device ids, so neither repeats within a
    // run.
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(TestBackendSharing)
#include "test_backend_sharing.moc"
