// Devices against the real stand-in backend: the device limit on every way in, the limit dialog's
// preview authorised by a code, removal and what it does to the removed device's session.

#include "backend_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>
#include <QUrlQuery>

using namespace velmoran::tests;

namespace {

// The refusal a full account gets. The number after the colon is the plan's limit, as
// limitComesFromThePlan shows with 2.
const QString limitFive = QStringLiteral("DEVICE_LIMIT_REACHED:5");

// Reads the session token from an answer's data object; gives an empty string when the field is
// absent.
QString tokenOf(const Answer &answer)
{
    return answer.dataObject().value(QStringLiteral("token")).toString();
}

// Maps an installation's deviceId to the row id the backend gave it, which the removal routes
// take. Returns an empty string when no entry matches.
QString rowOf(const QJsonArray &devices, const QString &deviceId)
{
    for (const QJsonValue &entry : devices) {
        if (entry.toObject().value(QStringLiteral("deviceId")).toString() == deviceId)
            return entry.toObject().value(QStringLiteral("id")).toString();
    }
    return {};
}

} // namespace

class TestBackendDevices final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One backend process serves every test. Each test uses fresh addresses from nextEmail, so
    // accounts never collide.
    void initTestCase() { QVERIFY(m_backend.start()); }

    // One row for each way a new installation can join an account: code sign-in, password login,
    // joining through a share token, QR confirmation, and explicit registration.
    void limitRefusesNewDevices_data()
    {
        QTest::addColumn<QString>("route");
        for (const char *route : {"code", "password", "join", "qr", "register-device"})
            QTest::newRow(route) << QString::fromLatin1(route);
    }

    void limitRefusesNewDevices()
    {
        QFETCH(QString, route);
        const QString email = nextEmail();
        const QString password = QStringLiteral("password-1234");
        // The account starts on d0, and d1 to d3 sign in after the promo is applied. The share
        // token is taken before d4 signs in, so the join route has one to use. After this the
        // count is checked to be exactly five.
        const Answer registered = m_backend.post(
            "/api/auth/register", {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}},
            {}, deviceHeaders(QStringLiteral("d0")));
        QCOMPARE(registered.status, 200);
        const QString owner = tokenOf(registered);
        QCOMPARE(m_backend.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, owner).status, 200);
        for (const char *id : {"d1", "d2", "d3"})
            QCOMPARE(m_backend.signInWithCode(email, QString::fromLatin1(id)).status, 200);
        const Answer share = m_backend.post("/api/auth/share", {}, owner);
        QCOMPARE(share.status, 200);
        QCOMPARE(m_backend.signInWithCode(email, QStringLiteral("d4")).status, 200);
        QCOMPARE(m_backend.get("/api/devices", owner).data().toArray().size(), 5);

        const QString newcomer = QStringLiteral("d-new");
        Answer refused;
        if (route == QLatin1String("code")) {
            refused = m_backend.signInWithCode(email, newcomer);
        } else if (route == QLatin1String("password")) {
            refused = m_backend.post("/api/auth/login", {{QStringLiteral("email"), email},
                                                         {QStringLiteral("password"), password},
                                                         {QStringLiteral("device"), device(newcomer)}});
        } else if (route == QLatin1String("join")) {
            refused = m_backend.post("/api/auth/join", {{QStringLiteral("token"), tokenOf(share)}}, {},
                                     deviceHeaders(newcomer));
        } else if (route == QLatin1String("qr")) {
            // The new installation creates the QR token under its own device headers and the owner
            // confirms it, so the refusal comes at the confirm step.
            const Answer qr = m_backend.post("/api/qr/create", {}, {}, deviceHeaders(newcomer));
            refused = m_backend.post("/api/qr/confirm", {{QStringLiteral("token"), tokenOf(qr)}}, owner);
        } else {
            refused = m_backend.post("/api/devices/register",
                                     {{QStringLiteral("name"), QStringLiteral("New")},
                                      {QStringLiteral("deviceId"), newcomer},
                                      {QStringLiteral("platform"), QStringLiteral("macos")}},
                                     owner);
        }
        // Every route must answer 403 with the limit code and leave the count at five.
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.error(), limitFive);
        QCOMPARE(m_backend.get("/api/devices", owner).data().toArray().size(), 5);
        // An installation that is already registered still signs in.
        QCOMPARE(m_backend.signInWithCode(email, QStringLiteral("d2")).status, 200);
        // Signing in again on an installation already listed must not add a row.
        QCOMPARE(m_backend.get("/api/devices", owner).data().toArray().size(), 5);
    }

    void limitComesFromThePlan()
    {
        const auto login = [this](const QString &deviceId) {
            return m_backend.post("/api/auth/login",
                                  {{QStringLiteral("email"), QStringLiteral("duo@example.org")},
                                   {QStringLiteral("password"), QStringLiteral("correct-horse")},
                                   {QStringLiteral("device"), device(deviceId)}});
        };
        const Answer first = login(QStringLiteral("duo-1"));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.dataObject().value(QStringLiteral("subscription")).toObject()
                     .value(QStringLiteral("devicesLimit")).toInt(),
                 2);
        QCOMPARE(login(QStringLiteral("duo-2")).status, 200);
        const Answer third = login(QStringLiteral("duo-3"));
        QCOMPARE(third.status, 403);
        QCOMPARE(third.error(), QStringLiteral("DEVICE_LIMIT_REACHED:2"));
    }

    // Five token sign-ins fill the account. The first token is kept to check later that removing
    // slot-0 ends its session.
    void limitDialogFreesASlotWithTheSameCode()
    {
        const QString email = nextEmail();
        QString first;
        for (int i = 0; i < 5; ++i) {
            const QString token = m_backend.tokenFor(email, QStringLiteral("slot-%1").arg(i));
            QVERIFY(!token.isEmpty());
            if (i == 0)
                first = token;
        }
        // The verify for a sixth installation is refused with the limit, yet the same code still
        // opens the preview and later admits the newcomer, so that refusal does not use the code
        // up.
        QCOMPARE(m_backend.post("/api/auth/send-code", {{QStringLiteral("email"), email}}).status, 200);
        const QString code = m_backend.outboxCode(email);
        const QJsonObject verify{{QStringLiteral("email"), email}, {QStringLiteral("code"), code},
                                 {QStringLiteral("device"), device(QStringLiteral("newcomer"))}};
        QCOMPARE(m_backend.post("/api/auth/verify-code", verify).error(), limitFive);

        const QJsonObject credentials{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
        // The preview lists the account's devices for the email and code alone, with no session
        // token. Each row carries an id, a platform, a name and an ISO lastSeen.
        const Answer preview = m_backend.post("/api/auth/devices-preview", credentials);
        QCOMPARE(preview.status, 200);
        const QJsonArray devices = preview.dataObject().value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 5);
        for (const QJsonValue &entry : devices) {
            const QJsonObject row = entry.toObject();
            QVERIFY(!row.value(QStringLiteral("id")).toString().isEmpty());
            QCOMPARE(row.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
            QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Test Device"));
            QVERIFY(QDateTime::fromString(row.value(QStringLiteral("lastSeen")).toString(), Qt::ISODate).isValid());
        }

        // The removal body is the same credentials plus slot-0's row id, found through its
        // deviceId.
        QJsonObject removal = credentials;
        removal.insert(QStringLiteral("deviceId"), rowOf(devices, QStringLiteral("slot-0")));
        QCOMPARE(m_backend.del("/api/auth/devices-preview", removal).status, 200);
        // With a slot freed, the same verify now succeeds, and the removed installation's token
        // gets DEVICE_REMOVED.
        const Answer admitted = m_backend.post("/api/auth/verify-code", verify);
        QCOMPARE(admitted.status, 200);
        QCOMPARE(m_backend.get("/api/auth/profile", first).error(), QStringLiteral("DEVICE_REMOVED"));
        // The code is spent now, so the preview is closed again.
        QCOMPARE(m_backend.post("/api/auth/devices-preview", credentials).status, 401);
    }

    // codeKind picks the code sent: wrong differs from the real one, none means no code is open,
    // and right is the real one. deviceRow picks which row a DELETE names.
    void previewRefusals_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("codeKind");
        QTest::addColumn<QString>("deviceRow");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The backend's exact error texts, compared verbatim.
        const QString wrong = QStringLiteral("Неверный код");
        const QString dead = QStringLiteral("Код недействителен или истёк. Запросите новый код");
        QTest::newRow("list, wrong code") << "POST" << "wrong" << QString() << 401 << wrong;
        QTest::newRow("list, no code sent") << "POST" << "none" << QString() << 401 << dead;
        QTest::newRow("delete, wrong code") << "DELETE" << "wrong" << "mine" << 401 << wrong;
        QTest::newRow("delete, unknown device") << "DELETE" << "right" << "unknown" << 404
                                                << QStringLiteral("Устройство не найдено");
        QTest::newRow("delete, another account's device") << "DELETE" << "right" << "foreign" << 404
                                                          << QStringLiteral("Устройство не найдено");
    }

    void previewRefusals()
    {
        QFETCH(QString, method);
        QFETCH(QString, codeKind);
        QFETCH(QString, deviceRow);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString email = nextEmail();
        // Two accounts, each with one installation signed in, so a row of another account exists
        // to try.
        const QString mine = m_backend.tokenFor(email, QStringLiteral("mine"));
        const QString foreignEmail = nextEmail();
        const QString foreign = m_backend.tokenFor(foreignEmail, QStringLiteral("foreign"));
        QString code = QStringLiteral("000000");
        // When codeKind is none, no new code is sent and the request carries the value set just
        // above.
        if (codeKind != QLatin1String("none")) {
            QCOMPARE(m_backend.post("/api/auth/send-code", {{QStringLiteral("email"), email}}).status, 200);
            code = m_backend.outboxCode(email);
            // The wrong code is 111111, or 222222 if 111111 is the real one, so it never matches.
            if (codeKind == QLatin1String("wrong"))
                code = code == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
        } else {
            QCOMPARE(m_backend.post("/api/auth/verify-code",
                                    {{QStringLiteral("email"), email},
                                     {QStringLiteral("code"), m_backend.outboxCode(email)},
                                     {QStringLiteral("device"), device(QStringLiteral("mine"))}})
                         .status,
                     401); // the sign-in code is spent: none is open
        }
        QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
        if (method == QLatin1String("DELETE")) {
            // The unknown row keeps this id, which no row carries.
            QString row = QStringLiteral("no-such-device");
            if (deviceRow == QLatin1String("mine"))
                row = rowOf(m_backend.get("/api/devices", mine).data().toArray(), QStringLiteral("mine"));
            else if (deviceRow == QLatin1String("foreign"))
                row = rowOf(m_backend.get("/api/devices", foreign).data().toArray(), QStringLiteral("foreign"));
            body.insert(QStringLiteral("deviceId"), row);
        }
        const Answer answer = method == QLatin1String("POST")
            ? m_backend.post("/api/auth/devices-preview", body)
            : m_backend.del("/api/auth/devices-preview", body);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        // Whatever the refusal, neither account's session is disturbed.
        QCOMPARE(m_backend.get("/api/auth/profile", mine).status, 200);
        QCOMPARE(m_backend.get("/api/auth/profile", foreign).status, 200);
    }

    // Five wrong guesses at the preview use the code up: afterwards the correct code fails at
    // verify with the expired-code message.
    void previewGuessesUseUpTheCode()
    {
        const QString email = nextEmail();
        QCOMPARE(m_backend.post("/api/auth/send-code", {{QStringLiteral("email"), email}}).status, 200);
        const QString code = m_backend.outboxCode(email);
        const QString wrong = code == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(m_backend.post("/api/auth/devices-preview",
                                    {{QStringLiteral("email"), email}, {QStringLiteral("code"), wrong}})
                         .status,
                     401);
        }
        const Answer late = m_backend.post("/api/auth/verify-code",
                                           {{QStringLiteral("email"), email}, {QStringLiteral("code"), code},
                                            {QStringLiteral("device"), device(QStringLiteral("x"))}});
        QCOMPARE(late.status, 401);
        QCOMPARE(late.error(), QStringLiteral("Код недействителен или истёк. Запросите новый код"));
    }

    // target picks the row that the self installation deletes: another of its own, itself, an id
    // nobody has, or another account's device.
    void removal_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("another device of the account") << "other" << 200;
        QTest::newRow("the calling device") << "self" << 200;
        QTest::newRow("unknown id") << "unknown" << 404;
        QTest::newRow("device of another account") << "foreign" << 404;
    }

    void removal()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        const QString email = nextEmail();
        const QString self = m_backend.tokenFor(email, QStringLiteral("self"));
        const QString other = m_backend.tokenFor(email, QStringLiteral("other"));
        const QString foreign = m_backend.tokenFor(nextEmail(), QStringLiteral("foreign"));
        const QJsonArray devices = m_backend.get("/api/devices", self).data().toArray();
        // A well-formed id that no device holds; only the unknown row keeps it.
        QString row = QStringLiteral("4f1c0000-0000-4000-8000-000000000000");
        if (target == QLatin1String("foreign"))
            row = rowOf(m_backend.get("/api/devices", foreign).data().toArray(), QStringLiteral("foreign"));
        else if (target != QLatin1String("unknown"))
            row = rowOf(devices, target);

        // The delete always runs with self's token, including when self removes itself.
        const Answer answer = m_backend.del("/api/devices/" + row.toStdString(), {}, self);
        QCOMPARE(answer.status, status);
        // Read with other's token, but compared only in the refusal rows, where both installations
        // must still be listed.
        const QJsonArray after = m_backend.get("/api/devices", other).data().toArray();
        const auto errorOf = [this](const QString &token) {
            return m_backend.get("/api/auth/profile", token).error();
        };
        // After a successful delete, the removed token gets DEVICE_REMOVED on profile, and the
        // remaining installation sees one device left.
        if (status == 200) {
            QCOMPARE(errorOf(target == QLatin1String("self") ? self : other), QStringLiteral("DEVICE_REMOVED"));
            QCOMPARE(m_backend.get("/api/devices", target == QLatin1String("self") ? other : self)
                         .data().toArray().size(),
                     1);
        } else {
            QCOMPARE(answer.error(), QStringLiteral("Устройство не найдено"));
            QCOMPARE(after.size(), 2);
            // The other account's session still works: its profile answer carries no error.
            QCOMPARE(errorOf(foreign), QString());
        }
    }

    // Two sign-ins on one account are listed in sign-in order, with the names given.
    void listAndHeartbeat()
    {
        const QString email = nextEmail();
        const Answer first = m_backend.signInWithCode(email, QStringLiteral("laptop"), QStringLiteral("Ноутбук"));
        QCOMPARE(first.status, 200);
        QCOMPARE(m_backend.signInWithCode(email, QStringLiteral("phone"), QStringLiteral("Телефон")).status, 200);
        const QString token = tokenOf(first);
        const QJsonArray devices = m_backend.get("/api/devices", token).data().toArray();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Ноутбук"));
        QCOMPARE(devices[0].toObject().value(QStringLiteral("deviceId")).toString(), QStringLiteral("laptop"));
        QCOMPARE(devices[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Телефон"));
        const QDateTime before = QDateTime::fromString(
            devices[0].toObject().value(QStringLiteral("lastSeen")).toString(), Qt::ISODate);

        // Waits over a second before the heartbeat, so the new lastSeen is later even if
        // timestamps carry only whole seconds.
        QTest::qWait(1100);
        QCOMPARE(m_backend.post("/api/devices/heartbeat", {{QStringLiteral("deviceId"), QStringLiteral("laptop")}}, token).status, 200);
        const QJsonArray later = m_backend.get("/api/devices", token).data().toArray();
        const QDateTime after = QDateTime::fromString(
            later[0].toObject().value(QStringLiteral("lastSeen")).toString(), Qt::ISODate);
        QVERIFY(after > before);
        // Only the laptop's lastSeen moves; the phone's stays exactly as it was.
        QCOMPARE(later[1].toObject().value(QStringLiteral("lastSeen")),
                 devices[1].toObject().value(QStringLiteral("lastSeen")));

        // A heartbeat for a deviceId the account does not have gets 404.
        const Answer unknown = m_backend.post("/api/devices/heartbeat",
                                              {{QStringLiteral("deviceId"), QStringLiteral("nope")}}, token);
        QCOMPARE(unknown.status, 404);
    }

    void registerTiesATokenWithoutDevice()
    {
        // A Telegram sign-in issues a token before the device registers itself.
        const Answer callback = m_backend.get("/auth/callback?telegramId=5550001");
        // The callback answers with a 302 redirect; the token is everything after the fixed prefix
        // in the Location value.
        QCOMPARE(callback.status, 302);
        const QString prefix = QStringLiteral("velmoran://auth?token=");
        const QString location = QString::fromStdString(callback.location);
        QVERIFY(location.startsWith(prefix));
        const QString token = location.mid(prefix.size());
        // The token comes with no device attached until the installation registers.
        QCOMPARE(m_backend.get("/api/devices", token).data().toArray().size(), 0);

        const Answer registered = m_backend.post(
            "/api/devices/register",
            {{QStringLiteral("name"), QStringLiteral("Mac")}, {QStringLiteral("deviceId"), QStringLiteral("tg-device")},
             {QStringLiteral("platform"), QStringLiteral("macos")}},
            token);
        // Registration returns the row id, and the list shows that same id for the deviceId.
        QCOMPARE(registered.status, 200);
        const QString row = registered.dataObject().value(QStringLiteral("id")).toString();
        QCOMPARE(rowOf(m_backend.get("/api/devices", token).data().toArray(), QStringLiteral("tg-device")), row);

        // Registering the same installation again keeps one entry.
        QCOMPARE(m_backend.post("/api/devices/register",
                                {{QStringLiteral("name"), QStringLiteral("Mac 2")},
                                 {QStringLiteral("deviceId"), QStringLiteral("tg-device")},
                                 {QStringLiteral("platform"), QStringLiteral("macos")}},
                                token).data().toObject().value(QStringLiteral("id")).toString(),
                 row);
        QCOMPARE(m_backend.get("/api/devices", token).data().toArray().size(), 1);

        // Deleting its only device also ends the token's own session.
        QCOMPARE(m_backend.del("/api/devices/" + row.toStdString(), {}, token).status, 200);
        QCOMPARE(m_backend.get("/api/auth/profile", token).error(), QStringLiteral("DEVICE_REMOVED"));
    }

private:
    QString nextEmail() { return QStringLiteral("devices%1@example.org").arg(++m_counter); }

    BackendProcess m_backend;
    // Never reset, because one backend lives through the whole run and keeps every account
    // created.
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(TestBackendDevices)
#include "test_backend_devices.moc"
