// Sign-in against the real stand-in backend: e-mail codes through the outbox, password accounts,
// bearer tokens, and what never reaches the log or the database file.

#include "backend_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace velmoran::tests;

namespace {

// Error text expected for a wrong code that can still be retried.
const QString wrongCode = QStringLiteral("Неверный код");
// Error text expected once the code is used, used up or expired.
const QString deadCode = QStringLiteral("Код недействителен или истёк. Запросите новый код");

// Returns a six-digit code that always differs from the given one: it adds 1 modulo 1000000 and
// pads with zeros. For example, "999999" becomes "000000" and "041230" becomes "041231".
QString otherCode(const QString &code)
{
    return QStringLiteral("%1").arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
}

// Returns the whole file, or empty bytes when it cannot be opened.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestBackendSignIn final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_backend.start()); }

    // The process must print exactly one line announcing its loopback address, and the port parsed
    // from it must be positive.
    void printsOneListeningLine()
    {
        QVERIFY(m_backend.listeningLine().startsWith(QStringLiteral("listening on http://127.0.0.1:")));
        QCOMPARE(m_backend.listeningLine().count(QLatin1Char('\n')), 1);
        QVERIFY(m_backend.port() > 0);
    }

    // Each row pairs a list of attempts with the expected outcome of each. A code survives four
    // wrong tries, the fifth wrong try uses it up so even the right code is then dead, and a right
    // code works only once.
    void codeAttempts_data()
    {
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<QStringList>("outcomes");
        const QString r = QStringLiteral("right"), w = QStringLiteral("wrong");
        const QString ok = QStringLiteral("ok"), bad = QStringLiteral("wrong"),
                      dead = QStringLiteral("dead");
        QTest::newRow("right at once") << QStringList{r} << QStringList{ok};
        QTest::newRow("wrong then right") << QStringList{w, r} << QStringList{bad, ok};
        QTest::newRow("four wrong then right")
            << QStringList{w, w, w, w, r} << QStringList{bad, bad, bad, bad, ok};
        QTest::newRow("five wrong use the code up")
            << QStringList{w, w, w, w, w, r} << QStringList{bad, bad, bad, bad, bad, dead};
        QTest::newRow("single use") << QStringList{r, r} << QStringList{ok, dead};
    }

    void codeAttempts()
    {
        QFETCH(QStringList, attempts);
        QFETCH(QStringList, outcomes);
        // A fresh address per row, so wrong tries from earlier rows do not count against this
        // code.
        const QString email = nextEmail();
        QCOMPARE(m_backend.post("/api/auth/send-code", {{QStringLiteral("email"), email}}).status, 200);
        // The code is read from the outbox and must be exactly six digits.
        const QString code = m_backend.outboxCode(email);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());

        for (int i = 0; i < attempts.size(); ++i) {
            // A wrong attempt sends otherCode, so it never equals the real code by chance.
            const QString sent = attempts[i] == QLatin1String("right") ? code : otherCode(code);
            const Answer answer = m_backend.post(
                "/api/auth/verify-code", {{QStringLiteral("email"), email},
                                          {QStringLiteral("code"), sent},
                                          {QStringLiteral("device"), device(QStringLiteral("dev-a"))}});
            if (outcomes[i] == QLatin1String("ok")) {
                QCOMPARE(answer.status, 200);
                // A successful verify returns a 64-character session token.
                QCOMPARE(answer.dataObject().value(QStringLiteral("token")).toString().size(), 64);
            } else {
                QCOMPARE(answer.status, 401);
                QCOMPARE(answer.error(), outcomes[i] == QLatin1String("wrong") ? wrongCode : deadCode);
            }
        }
    }

    // Requesting a second code makes the first one invalid.
    void newCodeReplacesTheOldOne()
    {
        const QString email = nextEmail();
        QCOMPARE(m_backend.post("/api/auth/send-code", {{QStringLiteral("email"), email}}).status, 200);
        const QString first = m_backend.outboxCode(email);
        QString second = first;
        while (second == first) { // a repeat of the same six digits is possible
            QCOMPARE(m_backend.post("/api/auth/send-code", {{QStringLiteral("email"), email}}).status, 200);
            second = m_backend.outboxCode(email);
        }
        const auto verify = [&](const QString &code) {
            return m_backend.post("/api/auth/verify-code",
                                  {{QStringLiteral("email"), email}, {QStringLiteral("code"), code},
                                   {QStringLiteral("device"), device(QStringLiteral("dev-a"))}});
        };
        // The first code is refused with 401 even though it was never tried.
        QCOMPARE(verify(first).status, 401);
        QCOMPARE(verify(second).status, 200);
    }

    // Its own process with a code lifetime of 1; waiting 1100 ms lets the code expire before it is
    // tried.
    void codeExpires()
    {
        BackendProcess shortLived;
        QVERIFY(shortLived.start({QStringLiteral("--code-ttl"), QStringLiteral("1")}));
        const QString email = nextEmail();
        QCOMPARE(shortLived.post("/api/auth/send-code", {{QStringLiteral("email"), email}}).status, 200);
        const QString code = shortLived.outboxCode(email);
        QTest::qWait(1100);
        const Answer answer = shortLived.post(
            "/api/auth/verify-code", {{QStringLiteral("email"), email}, {QStringLiteral("code"), code},
                                      {QStringLiteral("device"), device(QStringLiteral("dev-a"))}});
        QCOMPARE(answer.status, 401);
        QCOMPARE(answer.error(), deadCode);
    }

    // Leading and trailing blanks are accepted; an address without an at sign or without a dot
    // after the domain name, and an empty one, are refused.
    void sendCodeChecksTheAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("status");
        QTest::newRow("plain") << QStringLiteral("someone@example.org") << 200;
        QTest::newRow("blanks around") << QStringLiteral("  blanks@example.org ") << 200;
        QTest::newRow("no at sign") << QStringLiteral("someone.example.org") << 400;
        QTest::newRow("no top-level domain") << QStringLiteral("someone@example") << 400;
        QTest::newRow("empty") << QString() << 400;
    }

    void sendCodeChecksTheAddress()
    {
        QFETCH(QString, email);
        QFETCH(int, status);
        const Answer answer = m_backend.post("/api/auth/send-code", {{QStringLiteral("email"), email}});
        QCOMPARE(answer.status, status);
        // The outbox is looked up by the trimmed address, so the blanks row also shows the server
        // trims before storing.
        if (status == 200)
            QVERIFY(!m_backend.outboxCode(email.trimmed()).isEmpty());
        else
            QVERIFY(!answer.error().isEmpty());
    }

    // A mixed-case address is stored lower-cased. A code sign-in creates a verified account with
    // no telegramId, a version 4 UUID, and a 3-day trial with 5 device slots.
    void newAccountGetsTheTrial()
    {
        const QString email = QStringLiteral("New.Person@Example.org");
        const Answer answer = m_backend.signInWithCode(email, QStringLiteral("dev-a"));
        QCOMPARE(answer.status, 200);
        const QJsonObject user = answer.dataObject().value(QStringLiteral("user")).toObject();
        const QJsonObject subscription =
            answer.dataObject().value(QStringLiteral("subscription")).toObject();
        QCOMPARE(user.value(QStringLiteral("email")).toString(), email.toLower());
        QCOMPARE(user.value(QStringLiteral("emailVerified")).toBool(), true);
        QVERIFY(user.value(QStringLiteral("telegramId")).isNull());
        // In a version 4 UUID the third group starts with 4 and the fourth group starts with 8, 9,
        // a or b.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(user.value(QStringLiteral("vlessUuid")).toString())
                    .hasMatch());
        QCOMPARE(subscription.value(QStringLiteral("planName")).toString(), QStringLiteral("Free Trial"));
        QCOMPARE(subscription.value(QStringLiteral("isActive")).toBool(), true);
        QCOMPARE(subscription.value(QStringLiteral("daysLeft")).toInteger(), 3);
        QCOMPARE(subscription.value(QStringLiteral("devicesLimit")).toInteger(), 5);
        const QDateTime end = QDateTime::fromString(
            subscription.value(QStringLiteral("endDate")).toString(), Qt::ISODate);
        QVERIFY(end.isValid());
        // The end date must lie 3 * 86400 = 259200 seconds from now, within 120 seconds.
        QVERIFY(qAbs(end.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch() - 3 * 86400) < 120);

        // The profile is the user's members plus the subscription.
        const QString token = answer.dataObject().value(QStringLiteral("token")).toString();
        const Answer profile = m_backend.get("/api/auth/profile", token);
        QCOMPARE(profile.status, 200);
        // The profile must equal the user object plus the subscription member, no more and no
        // fewer members.
        QJsonObject expected = user;
        expected.insert(QStringLiteral("subscription"), subscription);
        QCOMPARE(profile.dataObject(), expected);

        // Signing in again from another device reaches the same account.
        const Answer again = m_backend.signInWithCode(email.toUpper(), QStringLiteral("dev-b"));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.dataObject().value(QStringLiteral("user")).toObject(), user);
    }

    // Rows for a new account, an address that belongs to a seeded account, a seven-character
    // password and an address without an at sign; the last three are refused.
    void registerAccount_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("new account") << QStringLiteral("reg@example.org")
                                     << QStringLiteral("long enough") << 200 << QString();
        QTest::newRow("taken address") << QStringLiteral("paid@example.org")
                                       << QStringLiteral("long enough") << 409
                                       << QStringLiteral("Пользователь с таким email уже существует");
        QTest::newRow("short password") << QStringLiteral("short@example.org")
                                        << QStringLiteral("seven77") << 400
                                        << QStringLiteral("Пароль должен содержать не менее 8 символов");
        QTest::newRow("bad address") << QStringLiteral("not-an-address")
                                     << QStringLiteral("long enough") << 400
                                     << QStringLiteral("Введите корректный email");
    }

    void registerAccount()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Answer answer = m_backend.post(
            "/api/auth/register",
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), password},
             {QStringLiteral("name"), QStringLiteral("Имя")}},
            {}, deviceHeaders(QStringLiteral("reg-device")));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        if (status != 200)
            return;
        const QString token = answer.dataObject().value(QStringLiteral("token")).toString();
        const QJsonObject profile = m_backend.get("/api/auth/profile", token).dataObject();
        QCOMPARE(profile.value(QStringLiteral("name")).toString(), QStringLiteral("Имя"));
        // A password registration leaves emailVerified false, unlike the code sign-in.
        QCOMPARE(profile.value(QStringLiteral("emailVerified")).toBool(), false);
        QCOMPARE(profile.value(QStringLiteral("subscription")).toObject()
                     .value(QStringLiteral("planName")).toString(),
                 QStringLiteral("Free Trial"));
    }

    // The address matches regardless of case, but the password must match exactly: one changed
    // letter or a trailing blank fails.
    void login_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("right password") << QStringLiteral("paid@example.org") << QStringLiteral("correct-horse") << 200;
        QTest::newRow("address in capitals") << QStringLiteral("PAID@example.org") << QStringLiteral("correct-horse") << 200;
        QTest::newRow("wrong password") << QStringLiteral("paid@example.org") << QStringLiteral("correct-horsE") << 401;
        QTest::newRow("password with a blank") << QStringLiteral("paid@example.org") << QStringLiteral("correct-horse ") << 401;
        QTest::newRow("unknown address") << QStringLiteral("nobody@example.org") << QStringLiteral("correct-horse") << 401;
    }

    void login()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        const Answer answer = m_backend.post(
            "/api/auth/login", {{QStringLiteral("email"), email}, {QStringLiteral("password"), password},
                                {QStringLiteral("device"), device(QStringLiteral("login-device"))}});
        QCOMPARE(answer.status, status);
        if (status != 200) {
            // A wrong password and an unknown address get the same error text.
            QCOMPARE(answer.error(), QStringLiteral("Неверный email или пароль"));
            return;
        }
        const QJsonObject data = answer.dataObject();
        QCOMPARE(data.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
                 QStringLiteral("paid@example.org"));
        QCOMPARE(data.value(QStringLiteral("subscription")).toObject()
                     .value(QStringLiteral("planName")).toString(),
                 QStringLiteral("Premium"));
        QCOMPARE(m_backend.get("/api/auth/profile", data.value(QStringLiteral("token")).toString()).status, 200);
    }

    // Builds two sessions on one account, then deletes the "removed" device by its row id through
    // the kept session, so the rows can test both a live token and one whose device is gone.
    void bearerChecks_data()
    {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString email = nextEmail();
        const QString kept = m_backend.tokenFor(email, QStringLiteral("kept"));
        const QString removed = m_backend.tokenFor(email, QStringLiteral("removed"));
        const QJsonArray devices = m_backend.get("/api/devices", kept).data().toArray();
        for (const QJsonValue &entry : devices) {
            const QJsonObject row = entry.toObject();
            if (row.value(QStringLiteral("deviceId")).toString() == QLatin1String("removed")) {
                QCOMPARE(m_backend.del("/api/devices/" + row.value(QStringLiteral("id")).toString().toStdString(),
                                       {}, kept).status,
                         200);
            }
        }
        QTest::newRow("valid") << QStringLiteral("Bearer ") + kept << 200 << QString();
        // The scheme is accepted in lower case as well.
        QTest::newRow("scheme in lower case") << QStringLiteral("bearer ") + kept << 200 << QString();
        QTest::newRow("no header") << QString() << 401 << QStringLiteral("Требуется авторизация");
        QTest::newRow("other scheme") << QStringLiteral("Basic ") + kept << 401
                                      << QStringLiteral("Требуется авторизация");
        // 64 zeros have the length of a real token but match no session.
        QTest::newRow("unknown token") << QStringLiteral("Bearer ") + QString(64, QLatin1Char('0'))
                                       << 401 << QStringLiteral("Сессия недействительна");
        QTest::newRow("token of a removed device") << QStringLiteral("Bearer ") + removed << 401
                                                   << QStringLiteral("DEVICE_REMOVED");
    }

    void bearerChecks()
    {
        QFETCH(QString, authorization);
        QFETCH(int, status);
        QFETCH(QString, error);
        Headers headers;
        if (!authorization.isEmpty())
            headers.emplace("Authorization", authorization.toStdString());
        // The same header must give the same outcome on all three authenticated endpoints.
        for (const char *path : {"/api/auth/profile", "/api/devices", "/api/config"}) {
            const Answer answer = m_backend.get(path, {}, headers);
            QCOMPARE(answer.status, status);
            QCOMPARE(answer.error(), error);
        }
    }

    // Registers with a password, signs in by code, and creates and polls a QR code. It then checks
    // that neither session token, the QR token nor the password appears in the log, the database
    // file or its write-ahead log.
    void secretsStayOutOfTheLogAndTheDatabase()
    {
        const QString email = nextEmail();
        const QString password = QStringLiteral("Very-Secret-Passphrase-42");
        const Answer registered = m_backend.post(
            "/api/auth/register",
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}, {},
            deviceHeaders(QStringLiteral("secret-device")));
        QCOMPARE(registered.status, 200);
        const Answer signedIn = m_backend.signInWithCode(email, QStringLiteral("secret-device"));
        QCOMPARE(signedIn.status, 200);
        const QString code = m_backend.outboxCode(email);
        const Answer qr = m_backend.post("/api/qr/create", {}, {}, deviceHeaders(QStringLiteral("qr-device")));
        QCOMPARE(qr.status, 200);
        const QString qrToken = qr.dataObject().value(QStringLiteral("token")).toString();
        QCOMPARE(m_backend.get("/api/qr/status?token=" + qrToken.toStdString()).status, 200);

        // Each line is written just after its answer went out.
        const QRegularExpression statusLine(QStringLiteral("GET /api/qr/status 200 \\d+ms\\n"));
        // Waits until the status poll's line is written, so every earlier request has its line in
        // the log before it is read.
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.log().contains(statusLine), 2000);
        const QStringList secrets{registered.dataObject().value(QStringLiteral("token")).toString(),
                                  signedIn.dataObject().value(QStringLiteral("token")).toString(),
                                  qrToken, password};
        const QString log = m_backend.log();
        // The -wal file holds recent writes not yet copied into the main file, so both are
        // scanned.
        const QByteArray stored = fileBytes(m_backend.databasePath())
            + fileBytes(m_backend.databasePath() + QStringLiteral("-wal"));
        // Both reads coming back empty would make the checks below pass trivially.
        QVERIFY(!stored.isEmpty());
        for (const QString &secret : secrets) {
            QVERIFY2(!log.contains(secret), qPrintable(secret));
            QVERIFY2(!stored.contains(secret.toUtf8()), qPrintable(secret));
        }
        // The code shows up once, in its outbox line, and never in a request line.
        const QStringList withCode = log.split(QLatin1Char('\n')).filter(code);
        QCOMPARE(withCode.size(), 1);
        QVERIFY(withCode.first().endsWith(QStringLiteral(" outbox %1 %2").arg(email, code)));
        // The verify request is logged with its method, path, status and duration only, so the
        // code it carried stays out of that line.
        QVERIFY(log.contains(QRegularExpression(QStringLiteral("POST /api/auth/verify-code 200 \\d+ms\\n"))));
    }

private:
    // Each call gives a new address, so no case sees codes, attempts or devices left by another.
    QString nextEmail() { return QStringLiteral("user%1@example.org").arg(++m_counter); }

    BackendProcess m_backend;
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(TestBackendSignIn)
#include "test_backend_signin.moc"
