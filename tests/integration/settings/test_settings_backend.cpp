// The settings controllers against the stand-in backend as a process on loopback: redeeming
// promo codes, the plan list, and binding Telegram end to end (the test plays Telegram's page by
// calling the backend's callback with the state the browser was given).

#include "backend_fixture.h"
#include "settings_rig.h"

#include "features/settings/bind_telegram_controller.h"
#include "features/settings/settings_controller.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace velmoran;
using namespace velmoran::testing;

// One backend process serves every test, while init builds a new SettingsRig for each test, so
// each test signs in as its own account with a new rig.
class TestSettingsBackend final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void promoCodes();
    void planList();
    void bindTelegramAndMoveTheBotSubscription();
    void bindScreenGetsAFreshStateEachTime();

private:
    void signInAs(const QString &email);

    // Started once in initTestCase and shared by all the tests in this class.
    tests::BackendProcess m_backend;
    std::unique_ptr<SettingsRig> m_rig;
};

void TestSettingsBackend::initTestCase() {
    // If the backend does not start, its log becomes the failure message, so the reason shows in
    // the test output.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.log()));
}

void TestSettingsBackend::init() {
    m_rig = std::make_unique<SettingsRig>(m_backend.baseUrl());
}

// Gets a token from the backend for this rig's device id, stores it, then refreshes the profile;
// the last check confirms that the refresh left a signed-in state. A failed QVERIFY returns only
// from this helper, so the calling test goes on.
void TestSettingsBackend::signInAs(const QString &email) {
    const QString deviceId = awaitTask(m_rig->storage.getDeviceId()).value();
    const QString token = m_backend.tokenFor(email, deviceId);
    QVERIFY(!token.isEmpty());
    QVERIFY(awaitTask(m_rig->storage.saveToken(token)).ok());
    await(m_rig->auth.refreshProfile());
    QVERIFY(m_rig->auth.state().signedIn());
}

// The code is sent with spaces on both sides and still succeeds, so applyPromo trims it. After
// success the profile is read again, which is why subscriptionActive is awaited with QTRY rather
// than checked at once. A second use of the same code and an unknown code give two different
// errors.
void TestSettingsBackend::promoCodes() {
    signInAs(QStringLiteral("nosub@example.org"));
    SettingsController controller(m_rig->context());
    QCOMPARE(controller.subscriptionTitle(), QStringLiteral("Нет подписки"));

    controller.applyPromo(QStringLiteral(" VELMORAN30 "));
    QTRY_VERIFY(!controller.promoLoading());
    QCOMPARE(controller.promoError(), QString());
    QCOMPARE(controller.promoSuccess(), QStringLiteral("+30 дней добавлено к подписке!"));
    // The profile is read again: the new subscription shows.
    QTRY_VERIFY(controller.subscriptionActive());
    QCOMPARE(controller.subscriptionTitle(), QStringLiteral("Premium"));

    controller.applyPromo(QStringLiteral("VELMORAN30"));
    QTRY_VERIFY(!controller.promoLoading());
    QCOMPARE(controller.promoSuccess(), QString());
    QCOMPARE(controller.promoError(), QStringLiteral("Промокод уже использован"));

    controller.applyPromo(QStringLiteral("NO-SUCH-CODE"));
    QTRY_VERIFY(!controller.promoLoading());
    QCOMPARE(controller.promoError(), QStringLiteral("Промокод не найден"));
}

// open() starts the plan load through the rig's provider. Only two names are required, so the
// backend may offer more plans.
void TestSettingsBackend::planList() {
    signInAs(QStringLiteral("paid@example.org"));
    SettingsController controller(m_rig->context());
    controller.open();
    QTRY_COMPARE(m_rig->plans.phase(), PlansProvider::Phase::Ready);
    QStringList names;
    for (const Plan &plan : m_rig->plans.plans()) {
        names.append(plan.name());
    }
    QVERIFY2(names.contains(QStringLiteral("Premium")) && names.contains(QStringLiteral("Duo")),
             qPrintable(names.join(',')));
}

// Covers the whole binding: bindTelegram opens one address whose query carries the client id, a
// redirect to the backend's callback, lang and a state. The test then calls that callback with the
// state and expects a 302 redirect to the app's own scheme.
void TestSettingsBackend::bindTelegramAndMoveTheBotSubscription() {
    signInAs(QStringLiteral("duo@example.org"));
    SettingsController controller(m_rig->context());
    QVERIFY(!controller.hasTelegramId());
    QSignalSpy messages(&controller, &SettingsController::message);

    controller.bindTelegram();
    QTRY_COMPARE(m_rig->opened.size(), 1);
    const QUrlQuery query(m_rig->opened.first());
    QCOMPARE(query.queryItemValue("client_id"), QStringLiteral("424242001"));
    QCOMPARE(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), m_backend.baseUrl() + "/auth/callback");
    QCOMPARE(query.queryItemValue("lang"), QStringLiteral("ru"));
    const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
    QVERIFY(!state.isEmpty());

    // The user confirms in Telegram; Telegram sends the browser to the backend's callback.
    const tests::Answer confirmed = m_backend.get("/auth/callback?state=" + tests::percentEncoded(state) +
                                                  "&telegramId=424242");
    QCOMPARE(confirmed.status, 302);
    QCOMPARE(QString::fromStdString(confirmed.location), QStringLiteral("velmoran://bind-telegram-done"));

    // Back on the settings screen: the re-read moves the bot's longer subscription over.
    controller.syncBotSubscription();
    QTRY_VERIFY(!controller.syncing());
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("Подписка обновлена"));
    QVERIFY(controller.hasTelegramId());
    QCOMPARE(controller.telegramId(), QStringLiteral("424242"));
    QVERIFY(controller.subscriptionActive());
    const qint64 days = m_rig->auth.state().subscription()->daysLeft();
    QVERIFY2(days >= 89, qPrintable(QString::number(days)));

    // A used state cannot bind again.
    const tests::Answer again = m_backend.get("/auth/callback?state=" + tests::percentEncoded(state) +
                                              "&telegramId=999");
    QVERIFY(again.status >= 400);
}

// The second initAndLaunch starts only after the first has finished preparing. Each launch opens
// its own address with a different state, and this screen's address has no lang item, unlike the
// one from SettingsController::bindTelegram.
void TestSettingsBackend::bindScreenGetsAFreshStateEachTime() {
    signInAs(QStringLiteral("paid@example.org"));
    BindTelegramController screen(m_rig->context());
    screen.initAndLaunch();
    QTRY_VERIFY(!screen.preparing());
    screen.initAndLaunch();
    QTRY_COMPARE(m_rig->opened.size(), 2);
    QTRY_VERIFY(!screen.preparing());
    QCOMPARE(screen.error(), QString());
    const QUrlQuery first(m_rig->opened[0]);
    const QUrlQuery second(m_rig->opened[1]);
    QVERIFY(!first.hasQueryItem("lang"));
    QVERIFY(first.queryItemValue("state") != second.queryItemValue("state"));
}

QTEST_MAIN(TestSettingsBackend)
#include "test_settings_backend.moc"
