// The settings controllers against a scripted backend on loopback: promo codes, the guarded
// subscription re-read, the kill switch, copying, Telegram binding and sign-out.

#include "settings_rig.h"
#include "script_server.h"

#include "core/storage/preferences.h"
#include "features/settings/bind_telegram_controller.h"
#include "features/settings/settings_controller.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// Holds the four arguments of SettingsController::message in the order messageAt reads them: text,
// isError, durationMs and replace.
struct Message {
    QString text;
    bool isError = false;
    int durationMs = 0;
    bool replace = false;
};

// index must be below spy.count(); the arguments are converted in signal order.
Message messageAt(const QSignalSpy &spy, int index) {
    const QList<QVariant> arguments = spy.at(index);
    return Message{arguments[0].toString(), arguments[1].toBool(), arguments[2].toInt(), arguments[3].toBool()};
}

// Counts recorded requests whose path equals path byte for byte. Tests use it to assert how often
// an endpoint was hit.
int countRequests(const ScriptServer &server, const QByteArray &path) {
    return int(std::count_if(server.requests().begin(), server.requests().end(),
                             [&path](const ScriptServer::Request &r) { return r.path == path; }));
}

} // namespace

// init gives each test a new ScriptServer and a new signed-in SettingsRig, and cleanup drops both,
// so no queued reply or recorded request carries over between tests.
class TestSettingsController final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void promo_data();
    void promo();
    void promoOfSpacesSendsNothing();
    void promoSuccessStaysWhenRefreshFails();
    void syncRunsOnceWhilePressedTwice();
    void syncFailure_data();
    void syncFailure();
    void syncFailureText_data();
    void syncFailureText();
    void syncResultAfterTheScreenClosedIsDropped();
    void killSwitchIsStoredAndShownAgain();
    void copyingPutsTheTextOnTheClipboard();
    void subscriptionLines_data();
    void subscriptionLines();
    void exclusionChangesAskForReconnect();
    void bindTelegramOpensTheAddressWithLang();
    void bindTelegramReportsProblems();
    void bindTelegramScreenStates();
    void signOutDisconnectsThenLogsOut();
    void plansAreFetchedOnce();

private:
    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<SettingsRig> m_rig;
};

// Every test starts signed in with testSubscription(true, 12). Tests that count requests call
// clear() first, so anything recorded earlier does not count.
void TestSettingsController::init() {
    m_server = std::make_unique<ScriptServer>();
    QVERIFY(m_server->listen());
    m_rig = std::make_unique<SettingsRig>(m_server->baseUrl());
    m_rig->signIn(testUser(), testSubscription(true, 12));
    QVERIFY(m_rig->auth.state().signedIn());
}

// The rig goes first, so its clients are destroyed before the server they talk to.
void TestSettingsController::cleanup() {
    m_rig.reset();
    m_server.reset();
}

// Success needs a 200 whose data object has an integer daysAdded. Text "7", 7.5, a missing field
// or an array all give the generic error. A rejection with a message shows that message as it is,
// and one without a body shows the generic error.
void TestSettingsController::promo_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("error");

    QTest::newRow("accepted") << 200 << QByteArray(R"({"data":{"daysAdded":7}})")
                              << QStringLiteral("+7 дней добавлено к подписке!") << QString();
    QTest::newRow("rejected with a message") << 409 << QByteArray(R"({"error":"Промокод уже использован"})")
                                             << QString() << QStringLiteral("Промокод уже использован");
    QTest::newRow("rejected without a body") << 500 << QByteArray() << QString() << QStringLiteral("Ошибка");
    QTest::newRow("days as text") << 200 << QByteArray(R"({"data":{"daysAdded":"7"}})") << QString()
                                  << QStringLiteral("Ошибка");
    QTest::newRow("fractional days") << 200 << QByteArray(R"({"data":{"daysAdded":7.5}})") << QString()
                                     << QStringLiteral("Ошибка");
    QTest::newRow("no days") << 200 << QByteArray(R"({"data":{}})") << QString() << QStringLiteral("Ошибка");
    QTest::newRow("data not an object") << 200 << QByteArray(R"({"data":[7]})") << QString()
                                        << QStringLiteral("Ошибка");
}

// Two replies are queued: the first answers the promo request and the second answers the profile
// re-read that follows a success. promoLoading is already true when applyPromo returns.
void TestSettingsController::promo() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, success);
    QFETCH(QString, error);
    SettingsController controller(m_rig->context());
    QSignalSpy accepted(&controller, &SettingsController::promoAccepted);
    m_server->clear();
    m_server->enqueue(ScriptServer::json(status, body));
    m_server->enqueue(ScriptServer::json(200, R"({"data":{}})"));

    controller.applyPromo(QStringLiteral("  SPRING24 "));
    QVERIFY(controller.promoLoading());
    QTRY_VERIFY(!controller.promoLoading());
    QCOMPARE(controller.promoSuccess(), success);
    QCOMPARE(controller.promoError(), error);
    QCOMPARE(accepted.count(), success.isEmpty() ? 0 : 1);

    // The first recorded request is the promo one, and its body holds the code with the
    // surrounding spaces removed.
    const ScriptServer::Request &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/promo/apply"));
    QCOMPARE(request.body, QByteArray(R"({"code":"SPRING24"})"));
    // Only a success triggers the re-read; failing rows are not checked for it.
    if (!success.isEmpty()) {
        // The session is read again so the new end date shows.
        QTRY_COMPARE(countRequests(*m_server, "/api/auth/profile"), 1);
    }
}

// A code of only spaces and a tab sends nothing, sets no loading state and emits no promoChanged.
// The 100 ms wait gives a request that was wrongly sent time to be recorded.
void TestSettingsController::promoOfSpacesSendsNothing() {
    SettingsController controller(m_rig->context());
    QSignalSpy changed(&controller, &SettingsController::promoChanged);
    m_server->clear();
    controller.applyPromo(QStringLiteral("   \t "));
    QTest::qWait(100);
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!controller.promoLoading());
    QCOMPARE(changed.count(), 0);
}

// After the promo reply, every later request is reset, so the profile re-read fails. The success
// text must stay and no error may appear, even after 100 ms more.
void TestSettingsController::promoSuccessStaysWhenRefreshFails() {
    SettingsController controller(m_rig->context());
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"daysAdded":30}})"));
    // The client tries a reset request once more; both attempts fail.
    m_server->setDefaultReply(ScriptServer::behaving(ScriptServer::Behaviour::Reset));
    controller.applyPromo(QStringLiteral("X"));
    QTRY_COMPARE(controller.promoSuccess(), QStringLiteral("+30 дней добавлено к подписке!"));
    QTRY_VERIFY(countRequests(*m_server, "/api/auth/profile") >= 1);
    QTest::qWait(100);
    QCOMPARE(controller.promoError(), QString());
    QCOMPARE(controller.promoSuccess(), QStringLiteral("+30 дней добавлено к подписке!"));
}

// The 300 ms delay keeps the first sync running while it is pressed again; the second press is
// ignored, so one sync and one profile request are made. The second queued reply is the profile,
// and its values show up in title, subtitle and id.
void TestSettingsController::syncRunsOnceWhilePressedTwice() {
    SettingsController controller(m_rig->context());
    QSignalSpy messages(&controller, &SettingsController::message);
    m_server->clear();
    ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":null})");
    slow.delayMs = 300;
    m_server->enqueue(slow);
    QVariantMap profile = testUser(QStringLiteral("777"));
    profile.insert("subscription", testSubscription(true, 99, "Bot Premium"));
    m_server->enqueue(ScriptServer::json(200, QJsonDocument::fromVariant(QVariantMap{{"data", profile}}).toJson()));

    controller.syncBotSubscription();
    controller.syncBotSubscription();
    QVERIFY(controller.syncing());
    QTRY_VERIFY(!controller.syncing());
    QCOMPARE(countRequests(*m_server, "/api/auth/sync-bot-subscription"), 1);
    QCOMPARE(countRequests(*m_server, "/api/auth/profile"), 1);
    QCOMPARE(messages.count(), 1);
    const Message shown = messageAt(messages, 0);
    QCOMPARE(shown.text, QStringLiteral("Подписка обновлена"));
    QVERIFY(!shown.isError);
    // The success message lasts 3000 ms and replaces any message already shown.
    QCOMPARE(shown.durationMs, 3000);
    QVERIFY(shown.replace);
    // The re-read profile is what the screen shows now.
    QCOMPARE(controller.subscriptionTitle(), QStringLiteral("Bot Premium"));
    QCOMPARE(controller.subscriptionSubtitle(), QStringLiteral("Активна · ещё 99 дн."));
    QCOMPARE(controller.telegramId(), QStringLiteral("777"));

    // Once done, the control works again.
    controller.syncBotSubscription();
    QTRY_COMPARE(countRequests(*m_server, "/api/auth/sync-bot-subscription"), 2);
}

// behaviour is stored as an int so it can be a data column. Answer gives the 500 reply with an
// error body, while Reset drops the connection.
void TestSettingsController::syncFailure_data() {
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("expected");
    QTest::newRow("backend refuses") << int(ScriptServer::Behaviour::Answer)
                                     << QStringLiteral("Ошибка обновления подписки");
    QTest::newRow("connection reset") << int(ScriptServer::Behaviour::Reset)
                                      << QStringLiteral("Проверьте подключение к сети и повторите");
}

// The failing reply is both queued and set as the default, because a reset request is tried once
// more. Either way one error message appears and the profile is never read again.
void TestSettingsController::syncFailure() {
    QFETCH(int, behaviour);
    QFETCH(QString, expected);
    SettingsController controller(m_rig->context());
    QSignalSpy messages(&controller, &SettingsController::message);
    m_server->clear();
    ScriptServer::Reply reply = ScriptServer::json(500, R"({"error":"Сбой"})");
    reply.behaviour = ScriptServer::Behaviour(behaviour);
    m_server->enqueue(reply);
    m_server->setDefaultReply(reply); // a reset request is tried once more
    controller.syncBotSubscription();
    QTRY_VERIFY(!controller.syncing());
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messageAt(messages, 0).text, expected);
    QVERIFY(messageAt(messages, 0).isError);
    QCOMPARE(countRequests(*m_server, "/api/auth/profile"), 0);
}

// Each row is a failure text and whether it counts as a network problem. Texts that mention
// timeout (in any case), socket, null or network get the network message, and the bad-response
// text gets the generic one.
void TestSettingsController::syncFailureText_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("network");
    QTest::newRow("Timeout, any case") << QStringLiteral("receive TimeOut") << true;
    QTest::newRow("socket") << QStringLiteral("SocketException: closed") << true;
    QTest::newRow("null") << QStringLiteral("Null check operator") << true;
    QTest::newRow("network") << QStringLiteral("Network is unreachable") << true;
    QTest::newRow("bad answer") << QStringLiteral("bad response (status 500): the backend answered 500") << false;
}

void TestSettingsController::syncFailureText() {
    QFETCH(QString, failure);
    QFETCH(bool, network);
    QCOMPARE(SettingsController::syncFailureMessage(failure),
             network ? QStringLiteral("Проверьте подключение к сети и повторите")
                     : QStringLiteral("Ошибка обновления подписки"));
}

// The controller is destroyed while its sync is still waiting 200 ms for the reply. The profile is
// still read afterwards, but the spy sees no message, so nothing is delivered to the destroyed
// controller.
void TestSettingsController::syncResultAfterTheScreenClosedIsDropped() {
    auto controller = std::make_unique<SettingsController>(m_rig->context());
    QSignalSpy messages(controller.get(), &SettingsController::message);
    m_server->clear();
    ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":null})");
    slow.delayMs = 200;
    m_server->enqueue(slow);
    controller->syncBotSubscription();
    controller.reset();
    // The re-read still finishes and the profile is still read; nothing reaches the closed screen.
    QTRY_COMPARE(countRequests(*m_server, "/api/auth/profile"), 1);
    QTest::qWait(100);
    QCOMPARE(messages.count(), 0);
}

// The inner block ends the first controller's life. setKillSwitch changes the value at once, emits
// one change, shows no message and writes the value to the stored preferences.
void TestSettingsController::killSwitchIsStoredAndShownAgain() {
    {
        SettingsController controller(m_rig->context());
        controller.open();
        QVERIFY(!controller.killSwitch());
        QSignalSpy messages(&controller, &SettingsController::message);
        QSignalSpy changed(&controller, &SettingsController::killSwitchChanged);
        controller.setKillSwitch(true);
        QVERIFY(controller.killSwitch());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(messages.count(), 0);
        QCOMPARE(Preferences(m_rig->preferences).killSwitch(), true);
    }
    // A later visit after a restart: the holder starts over, the stored value wins.
    m_rig->killSwitch.set(false);
    SettingsController again(m_rig->context());
    again.open();
    QVERIFY(again.killSwitch());
}

// The user is signed in with Telegram id "123456789" and no subscription. Each copy shows one 2000
// ms message that does not replace the one already shown.
void TestSettingsController::copyingPutsTheTextOnTheClipboard() {
    m_rig->signIn(testUser(QStringLiteral("123456789")), QVariant());
    SettingsController controller(m_rig->context());
    QSignalSpy messages(&controller, &SettingsController::message);

    controller.copyEmail();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("anna@example.org"));
    controller.copyTelegramId();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("123456789"));

    QCOMPARE(messages.count(), 2);
    QCOMPARE(messageAt(messages, 0).text, QStringLiteral("Email скопирован"));
    QCOMPARE(messageAt(messages, 0).durationMs, 2000);
    QVERIFY(!messageAt(messages, 0).replace);
    QCOMPARE(messageAt(messages, 1).text, QStringLiteral("Telegram ID скопирован"));
}

// Active with 0 days left still counts as active. An ended subscription keeps its name and changes
// the subtitle, and an empty plan name falls back to the no-subscription title even while the
// subscription is active.
void TestSettingsController::subscriptionLines_data() {
    QTest::addColumn<QVariant>("subscription");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("active, 0 days") << QVariant(testSubscription(true, 0)) << true
                                    << QStringLiteral("Premium") << QStringLiteral("Активна · ещё 0 дн.");
    QTest::newRow("ended") << QVariant(testSubscription(false, 0)) << false << QStringLiteral("Premium")
                           << QStringLiteral("Истекла — нажмите для продления");
    QTest::newRow("no plan name") << QVariant(testSubscription(true, 3, QString())) << true
                                  << QStringLiteral("Нет подписки") << QStringLiteral("Активна · ещё 3 дн.");
}

void TestSettingsController::subscriptionLines() {
    QFETCH(QVariant, subscription);
    QFETCH(bool, active);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    m_rig->signIn(testUser(), subscription);
    SettingsController controller(m_rig->context());
    QCOMPARE(controller.subscriptionActive(), active);
    QCOMPARE(controller.subscriptionTitle(), title);
    QCOMPARE(controller.subscriptionSubtitle(), subtitle);
}

void TestSettingsController::exclusionChangesAskForReconnect() {
    SettingsController controller(m_rig->context());
    controller.open();
    QSignalSpy messages(&controller, &SettingsController::message);
    controller.toggleService(QStringLiteral("vk"), false);
    controller.toggleGroup(QStringLiteral("banks"), false);
    controller.setMyListEnabled(false);
    QVERIFY(!controller.addSite(QStringLiteral("http://"), QString()));
    QVERIFY(controller.addSite(QStringLiteral("Example.org"), QString()));
    controller.addApp(QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus.desktop"));
    controller.addApp(QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus.desktop"));
    controller.removeMyEntry(0);
    QCOMPARE(messages.count(), 6);
    for (int i = 0; i < messages.count(); ++i) {
        QCOMPARE(messageAt(messages, i).text, SettingsController::reconnectText);
        QVERIFY(messageAt(messages, i).replace);
        QVERIFY(!messageAt(messages, i).isError);
    }
    QCOMPARE(controller.exclusionsSummary(), QStringLiteral("2 групп"));
    QCOMPARE(controller.appPackageNames(), QStringList{"org.gnome.Nautilus.desktop"});
}

// The state contains '/', '+', '=', '&' and a space. Each must be percent-encoded in the address,
// and the query must decode back to the same text. The expected string also fixes the order of the
// query items. A successful open shows no message.
void TestSettingsController::bindTelegramOpensTheAddressWithLang() {
    SettingsController controller(m_rig->context());
    QSignalSpy messages(&controller, &SettingsController::message);
    m_server->clear();
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"state":"st/a+te=1&x y"}})"));
    controller.bindTelegram();
    QTRY_COMPARE(m_rig->opened.size(), 1);
    QCOMPARE(m_server->requests().first().path, QByteArray("/api/auth/telegram-bind-token"));
    QCOMPARE(m_server->requests().first().method, QByteArray("POST"));

    const QUrl url = m_rig->opened.first();
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:9/auth?client_id=424242001&redirect_uri=")
                 + QUrl::toPercentEncoding(m_server->baseUrl() + "/auth/callback")
                 + QStringLiteral("&response_type=code&scope=openid%20profile&lang=ru&state=st%2Fa%2Bte%3D1%26x%20y"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue("state", QUrl::FullyDecoded), QStringLiteral("st/a+te=1&x y"));
    QTest::qWait(50);
    QCOMPARE(messages.count(), 0);
}

// When the browser cannot open, a 4000 ms error message appears. When the backend refuses with
// 403, the error text starts with the prefix and nothing is opened, so opened keeps its single
// address.
void TestSettingsController::bindTelegramReportsProblems() {
    SettingsController controller(m_rig->context());
    QSignalSpy messages(&controller, &SettingsController::message);
    m_rig->browserWorks = false;
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"state":"abc"}})"));
    controller.bindTelegram();
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messageAt(messages, 0).text, QStringLiteral("Не удалось открыть браузер"));
    QVERIFY(messageAt(messages, 0).isError);
    QCOMPARE(messageAt(messages, 0).durationMs, 4000);

    m_server->enqueue(ScriptServer::json(403, R"({"error":"Нет доступа"})"));
    controller.bindTelegram();
    QTRY_COMPARE(messages.count(), 2);
    QVERIFY(messageAt(messages, 1).text.startsWith(QStringLiteral("Ошибка: ")));
    QVERIFY(messageAt(messages, 1).isError);
    QCOMPARE(m_rig->opened.size(), 1);
}

// The screen reports preparing before any call. A launch clears the old error and goes back to
// preparing straight away, and only then finishes with an error or with an opened address. A reset
// connection gives an error with the prefix, and no address is opened.
void TestSettingsController::bindTelegramScreenStates() {
    BindTelegramController screen(m_rig->context());
    QVERIFY(screen.preparing());
    QCOMPARE(screen.error(), QString());

    m_server->enqueue(ScriptServer::json(200, R"({"data":{"state":"t1"}})"));
    screen.initAndLaunch();
    QVERIFY(screen.preparing());
    QTRY_VERIFY(!screen.preparing());
    QCOMPARE(screen.error(), QString());
    QCOMPARE(m_rig->opened.size(), 1);
    QVERIFY(!QUrlQuery(m_rig->opened.last()).hasQueryItem("lang"));
    QCOMPARE(QUrlQuery(m_rig->opened.last()).queryItemValue("state"), QStringLiteral("t1"));

    m_rig->browserWorks = false;
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"state":"t2"}})"));
    screen.initAndLaunch();
    QTRY_COMPARE(screen.error(), QStringLiteral("Не удалось открыть браузер"));
    QVERIFY(!screen.preparing());

    m_server->setDefaultReply(ScriptServer::behaving(ScriptServer::Behaviour::Reset));
    screen.initAndLaunch();
    QCOMPARE(screen.error(), QString()); // back to preparing at once
    QVERIFY(screen.preparing());
    QTRY_VERIFY(screen.error().startsWith(QStringLiteral("Ошибка: ")));
    QVERIFY(!screen.preparing());
    QCOMPARE(m_rig->opened.size(), 2);
}

// disconnects is already 1 when signOut returns, so the disconnect comes first and happens
// synchronously. signedOut follows later, the stored token is gone, and the backend receives no
// request.
void TestSettingsController::signOutDisconnectsThenLogsOut() {
    SettingsController controller(m_rig->context());
    QSignalSpy signedOut(&controller, &SettingsController::signedOut);
    m_server->clear();
    controller.signOut();
    QCOMPARE(m_rig->disconnects, 1);
    QTRY_COMPARE(signedOut.count(), 1);
    QVERIFY(!m_rig->auth.state().signedIn());
    const auto token = awaitTask(m_rig->storage.getToken());
    QVERIFY(token.ok() && !token.value().has_value());
    QVERIFY(m_server->requests().isEmpty()); // signing out asks nothing of the backend
}

// Two controllers open against the one provider in the rig, and the provider makes a single
// request, which both its own count and the server's count show.
void TestSettingsController::plansAreFetchedOnce() {
    m_server->clear();
    m_server->enqueue(ScriptServer::json(
        200, R"({"data":[{"id":"premium","name":"Premium","price":299,"durationDays":30}]})"));
    SettingsController first(m_rig->context());
    first.open();
    SettingsController second(m_rig->context());
    second.open();
    QTRY_COMPARE(m_rig->plans.phase(), PlansProvider::Phase::Ready);
    QCOMPARE(m_rig->plans.plans().size(), 1);
    QCOMPARE(m_rig->plans.plans().first().name(), QStringLiteral("Premium"));
    QCOMPARE(m_rig->plans.requestCount(), 1);
    QCOMPARE(countRequests(*m_server, "/api/subscription/plans"), 1);
}

QTEST_MAIN(TestSettingsController)
#include "test_settings_controller.moc"
