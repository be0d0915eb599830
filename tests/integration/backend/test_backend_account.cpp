// Account features of the real stand-in backend: promo codes, plans, e-mail binding through the
// outbox, Telegram binding and sign-in, and bot subscriptions.

#include "backend_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

using namespace velmoran::tests;

namespace {

QString tokenOf(const Answer &answer)
{
    return answer.dataObject().value(QStringLiteral("token")).toString();
}

qint64 endOf(const QJsonObject &subscription)
{
    return QDateTime::fromString(subscription.value(QStringLiteral("endDate")).toString(), Qt::ISODate)
        .toSecsSinceEpoch();
}

} // namespace

class TestBackendAccount final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A single backend serves every function and row of this class, so accounts and used codes
    // persist between them; this is why each test signs in with a fresh address or Telegram id.
    void initTestCase() { QVERIFY(m_backend.start()); }

    void promo_data()
    {
        // Each row applies its codes in order with one new account. statuses holds one status per
        // code, lastError is the error of the final reply, and planName and daysAdded are checked
        // in the profile after all codes.
        QTest::addColumn<QStringList>("codes"); // applied in order by one account
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("planName");
        QTest::addColumn<int>("daysAdded"); // in total
        QTest::newRow("seeded code moves to the paid plan")
            << QStringList{"VELMORAN30"} << QList<int>{200} << QString() << "Premium" << 30;
        // Surrounding blanks and lower case are expected to match the VELMORAN30 code.
        QTest::newRow("typed in lower case with blanks")
            << QStringList{" velmoran30 "} << QList<int>{200} << QString() << "Premium" << 30;
        // The second attempt is refused with 409, but the plan and the 30 days from the first
        // attempt remain.
        QTest::newRow("once per account") << QStringList{"VELMORAN30", "VELMORAN30"} << QList<int>{200, 409}
                                          << QStringLiteral("Промокод уже использован") << "Premium" << 30;
        // An unknown code leaves the account on its trial plan with the end date unchanged.
        QTest::newRow("unknown code") << QStringList{"NOPE"} << QList<int>{404}
                                      << QStringLiteral("Промокод не найден") << "Free Trial" << 0;
        // ONCE is expected to add days without changing the plan that DUO set; together the two
        // codes add 17 days.
        QTest::newRow("code without a plan keeps the plan")
            << QStringList{"DUO", "ONCE"} << QList<int>{200, 200} << QString() << "Duo" << 17;
    }

    void promo()
    {
        QFETCH(QStringList, codes);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, lastError);
        QFETCH(QString, planName);
        QFETCH(int, daysAdded);
        // A new account per row means no earlier row's codes count against it.
        const QString token = m_backend.tokenFor(nextEmail(), QStringLiteral("promo-device"));
        // The subscription end date before any code is the baseline for the day count.
        const QJsonObject before =
            m_backend.get("/api/auth/profile", token).dataObject().value(QStringLiteral("subscription")).toObject();
        Answer answer;
        for (int i = 0; i < codes.size(); ++i) {
            answer = m_backend.post("/api/promo/apply", {{QStringLiteral("code"), codes[i]}}, token);
            // Each reply is checked in order; QCOMPARE returns from the test at the first
            // mismatch, so later codes are not applied.
            QCOMPARE(answer.status, statuses[i]);
        }
        // Only the reply to the last code is compared here.
        QCOMPARE(answer.error(), lastError);
        const QJsonObject after =
            m_backend.get("/api/auth/profile", token).dataObject().value(QStringLiteral("subscription")).toObject();
        QCOMPARE(after.value(QStringLiteral("planName")).toString(), planName);
        // For 30 days the difference must be 30 * 86400 = 2,592,000 seconds; a difference of 0
        // means the end date did not move.
        QCOMPARE(endOf(after) - endOf(before), qint64(daysAdded) * 86400);
        // daysAdded in the reply is checked only for rows with a single successful code, because
        // in a two-code row the reply covers just the last code while the column holds the total.
        if (statuses.last() == 200 && codes.size() == 1)
            QCOMPARE(answer.dataObject().value(QStringLiteral("daysAdded")).toInt(), daysAdded);
    }

    void promoWithUseLimit()
    {
        const QString first = m_backend.tokenFor(nextEmail(), QStringLiteral("a"));
        const QString second = m_backend.tokenFor(nextEmail(), QStringLiteral("b"));
        // "ONCE" may have been used by the table above in this process; a fresh backend decides.
        BackendProcess fresh;
        QVERIFY(fresh.start());
        // These two accounts exist only in the fresh process's own database, separate from
        // m_backend's.
        const QString one = fresh.tokenFor(QStringLiteral("one@example.org"), QStringLiteral("a"));
        const QString two = fresh.tokenFor(QStringLiteral("two@example.org"), QStringLiteral("b"));
        QCOMPARE(fresh.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("ONCE")}}, one).status, 200);
        const Answer late = fresh.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("ONCE")}}, two);
        // The first account used up ONCE, so the second is refused.
        QCOMPARE(late.status, 409);
        QCOMPARE(late.error(), QStringLiteral("Промокод больше не действует"));
        // Codes without a limit serve every account once.
        QCOMPARE(m_backend.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, first).status, 200);
        QCOMPARE(m_backend.post("/api/promo/apply", {{QStringLiteral("code"), QStringLiteral("VELMORAN30")}}, second).status, 200);
    }

    void plans()
    {
        // No token is passed: the plan list is fetched without a session.
        const QJsonArray plans = m_backend.get("/api/subscription/plans").data().toArray();
        QCOMPARE(plans.size(), 2); // the trial is not for sale
        // The check depends on the order of the list, with Duo in the second place.
        const QJsonObject duo = plans[1].toObject();
        QCOMPARE(duo.value(QStringLiteral("id")).toString(), QStringLiteral("duo"));
        QCOMPARE(duo.value(QStringLiteral("name")).toString(), QStringLiteral("Duo"));
        QCOMPARE(duo.value(QStringLiteral("price")).toDouble(), 199.5);
        QCOMPARE(duo.value(QStringLiteral("durationDays")).toInt(), 30);
    }

    // address "fresh" means a new unused address from nextEmail; codeKind is "right" for the
    // outbox code or "wrong" for a different one.
    void bindEmail_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("codeKind");
        QTest::addColumn<int>("sendStatus");
        QTest::addColumn<int>("verifyStatus");
        QTest::newRow("free address, right code") << "fresh" << "right" << 200 << 200;
        QTest::newRow("free address, wrong code") << "fresh" << "wrong" << 200 << 400;
        // A seeded address already in use fails at send-code with 409, and the verify that follows
        // fails with 400.
        QTest::newRow("address of another account") << "paid@example.org" << "right" << 409 << 400;
    }

    void bindEmail()
    {
        QFETCH(QString, address);
        QFETCH(QString, codeKind);
        QFETCH(int, sendStatus);
        QFETCH(int, verifyStatus);
        // Each row signs in as a new Telegram account. The id comes from the same counter as
        // nextEmail, so ids start at 7000 plus the next count and never repeat.
        const QString token = telegramToken(QString::number(7000 + ++m_counter));
        const QString email = address == QLatin1String("fresh") ? nextEmail() : address;
        const Answer sent = m_backend.post("/api/auth/bind-email/send-code", {{QStringLiteral("email"), email}}, token);
        QCOMPARE(sent.status, sendStatus);
        // When sending failed there is no outbox code, so a fixed code is sent to verify.
        QString code = sendStatus == 200 ? m_backend.outboxCode(email) : QStringLiteral("123456");
        if (codeKind == QLatin1String("wrong"))
            code = code == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
        const Answer verified = m_backend.post("/api/auth/bind-email/verify",
                                               {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}}, token);
        QCOMPARE(verified.status, verifyStatus);
        const QJsonObject profile = m_backend.get("/api/auth/profile", token).dataObject();
        if (verifyStatus == 200) {
            QCOMPARE(profile.value(QStringLiteral("email")).toString(), email);
            QCOMPARE(profile.value(QStringLiteral("emailVerified")).toBool(), true);
        } else {
            // A failed binding leaves the placeholder address that Telegram sign-in creates.
            QVERIFY(profile.value(QStringLiteral("email")).toString().endsWith(QStringLiteral("@noemail.velmoran.app")));
        }
    }

    void bindEmailCodeIsNotASignInCode()
    {
        const QString token = telegramToken(QStringLiteral("8100"));
        const QString email = nextEmail();
        QCOMPARE(m_backend.post("/api/auth/bind-email/send-code", {{QStringLiteral("email"), email}}, token).status, 200);
        const Answer signIn = m_backend.post("/api/auth/verify-code",
                                             {{QStringLiteral("email"), email},
                                              {QStringLiteral("code"), m_backend.outboxCode(email)},
                                              {QStringLiteral("device"), device(QStringLiteral("x"))}});
        // The code was issued for binding, so verify-code for sign-in refuses it with 401.
        QCOMPARE(signIn.status, 401);
        // Nor can another account finish a binding it did not start.
        const QString other = telegramToken(QStringLiteral("8101"));
        // The code is right, but this account started no binding for the address, so the answer is
        // 400.
        QCOMPARE(m_backend.post("/api/auth/bind-email/verify",
                                {{QStringLiteral("email"), email}, {QStringLiteral("code"), m_backend.outboxCode(email)}},
                                other).status,
                 400);
    }

    void telegramSignInCreatesAPlaceholderAccount()
    {
        const QString token = telegramToken(QStringLiteral("9001"));
        const QJsonObject profile = m_backend.get("/api/auth/profile", token).dataObject();
        // A new Telegram id gets a placeholder address built as "tg" plus the id at the noemail
        // domain.
        QCOMPARE(profile.value(QStringLiteral("email")).toString(), QStringLiteral("tg9001@noemail.velmoran.app"));
        QCOMPARE(profile.value(QStringLiteral("telegramId")).toString(), QStringLiteral("9001"));
        QCOMPARE(profile.value(QStringLiteral("subscription")).toObject().value(QStringLiteral("planName")).toString(),
                 QStringLiteral("Free Trial"));
        // The same Telegram account signs in to the same account again.
        const QString again = telegramToken(QStringLiteral("9001"));
        QCOMPARE(m_backend.get("/api/auth/profile", again).dataObject().value(QStringLiteral("id")),
                 profile.value(QStringLiteral("id")));
    }

    void telegramBinding_data()
    {
        // stateKind "fresh" uses the issued state once, "used" sends it twice, and "unknown"
        // replaces it. status is what the callback returns, and planName is the account's plan
        // afterwards.
        QTest::addColumn<QString>("telegramId");
        QTest::addColumn<QString>("stateKind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("planName");
        QTest::newRow("bot subscription moves over") << "424242" << "fresh" << 302 << "Premium";
        QTest::newRow("no bot subscription") << "515151" << "fresh" << 302 << "Free Trial";
        QTest::newRow("state used twice") << "525252" << "used" << 400 << "Free Trial";
        QTest::newRow("unknown state") << "535353" << "unknown" << 400 << "Free Trial";
        // Telegram id 9001 already belongs to the account from telegramToken, so binding it
        // elsewhere is expected to fail with 409.
        QTest::newRow("Telegram id of another account") << "9001" << "fresh" << 409 << "Free Trial";
    }

    void telegramBinding()
    {
        QFETCH(QString, telegramId);
        QFETCH(QString, stateKind);
        QFETCH(int, status);
        QFETCH(QString, planName);
        const QString token = m_backend.tokenFor(nextEmail(), QStringLiteral("tg-binder"));
        // This creates the owning account even when this row runs without
        // telegramSignInCreatesAPlaceholderAccount.
        if (telegramId == QLatin1String("9001"))
            (void)telegramToken(telegramId); // make sure that account exists
        const Answer issued = m_backend.post("/api/auth/telegram-bind-token", {}, token);
        QCOMPARE(issued.status, 200);
        QString state = issued.dataObject().value(QStringLiteral("state")).toString();
        // The state is expected to be 64 characters long; the "unknown" row reuses that length.
        QCOMPARE(state.size(), 64);
        // The callback carries the state, percent-encoded, and this row's Telegram id, which is
        // sent as it is.
        const auto callback = [&](const QString &value) {
            return m_backend.get("/auth/callback?code=abc&state=" + percentEncoded(value)
                                 + "&telegramId=" + telegramId.toStdString());
        };
        // In the "used" row, the first callback succeeds and binds the account, so the call below
        // repeats a state that has already been used.
        if (stateKind == QLatin1String("used"))
            QCOMPARE(callback(state).status, 302);
        else if (stateKind == QLatin1String("unknown"))
            state = QString(64, QLatin1Char('f'));
        const Answer answer = callback(state);
        QCOMPARE(answer.status, status);
        if (status == 302)
            QCOMPARE(answer.location, std::string("velmoran://bind-telegram-done"));
        const QJsonObject profile = m_backend.get("/api/auth/profile", token).dataObject();
        QCOMPARE(profile.value(QStringLiteral("subscription")).toObject().value(QStringLiteral("planName")).toString(),
                 planName);
        // The account ends up bound if the checked callback succeeded, or in the "used" row where
        // the first callback bound it; otherwise telegramId is empty.
        const bool bound = status == 302 || stateKind == QLatin1String("used");
        QCOMPARE(profile.value(QStringLiteral("telegramId")).toString(), bound ? telegramId : QString());
    }

    void syncBotSubscription()
    {
        BackendProcess fresh; // the bot subscription must not have been taken yet
        QVERIFY(fresh.start());
        const QString token = fresh.tokenFor(QStringLiteral("sync@example.org"), QStringLiteral("s"));
        // Each sync returns just the subscription object from the reply.
        const auto sync = [&] {
            return fresh.post("/api/auth/sync-bot-subscription", {}, token)
                .dataObject().value(QStringLiteral("subscription")).toObject();
        };
        // Before any Telegram binding, the sync finds no bot subscription and the trial remains.
        QCOMPARE(sync().value(QStringLiteral("planName")).toString(), QStringLiteral("Free Trial"));
        // Bound through a Telegram account of its own, the sync finds the bot's subscription.
        const QString state = fresh.post("/api/auth/telegram-bind-token", {}, token)
                                  .dataObject().value(QStringLiteral("state")).toString();
        // Binding Telegram id 424242 links the account to the id whose bot subscription the sync
        // then picks up.
        QCOMPARE(fresh.get("/auth/callback?state=" + state.toStdString() + "&telegramId=424242").status, 302);
        const QJsonObject synced = sync();
        QCOMPARE(synced.value(QStringLiteral("planName")).toString(), QStringLiteral("Premium"));
        // A margin of one day allows for rounding of a partial day in daysLeft.
        QVERIFY(qAbs(synced.value(QStringLiteral("daysLeft")).toInt() - 90) <= 1);
        // Without a token the sync is refused with 401.
        QCOMPARE(fresh.post("/api/auth/sync-bot-subscription").status, 401);
    }

    void telegramCallbackChecksItsInput_data()
    {
        // Each query lacks a valid Telegram id: it is missing, contains letters, or has 21 digits.
        // Each must get 400 with an error text.
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::newRow("no Telegram id") << "" << 400;
        QTest::newRow("Telegram id with letters") << "telegramId=12ab" << 400;
        QTest::newRow("Telegram id too long") << "telegramId=123456789012345678901" << 400;
    }

    void telegramCallbackChecksItsInput()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        const Answer answer = m_backend.get("/auth/callback?" + query.toStdString());
        QCOMPARE(answer.status, status);
        QVERIFY(!answer.error().isEmpty());
    }

private:
    QString nextEmail() { return QStringLiteral("account%1@example.org").arg(++m_counter); }

    QString telegramToken(const QString &telegramId)
    {
        const Answer answer = m_backend.get("/auth/callback?telegramId=" + telegramId.toStdString());
        const QString prefix = QStringLiteral("velmoran://auth?token=");
        const QString location = QString::fromStdString(answer.location);
        return location.startsWith(prefix) ? location.mid(prefix.size()) : QString();
    }

    BackendProcess m_backend;
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(TestBackendAccount)
#include "test_backend_account.moc"
