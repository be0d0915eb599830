// The settings screens in a real window with the real controller against a scripted backend:
// the width thresholds, promo codes, the guarded re-read, copying, the exclusions card and the
// add-site dialog, and sign-out. With VELMORAN_SCREENSHOT_DIR set (and a visible platform such
// as xcb under Xvfb) the states are also saved as pictures.

#include "settings_rig.h"
#include "script_server.h"

#include "app_container.h"
#include "core/storage/preferences.h"
#include "features/settings/bind_telegram_controller.h"
#include "features/settings/settings_controller.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

QQuickItem *findItem(QObject *root, const QString &name) {
    return root->findChild<QQuickItem *>(name);
}

// The first item of that name that is on screen (rows of repeaters share names).
QQuickItem *visibleItem(QQuickItem *root, const QString &name) {
    const QList<QQuickItem *> items = root->findChildren<QQuickItem *>(name);
    for (QQuickItem *item : items) {
        if (item->isVisible()) {
            return item;
        }
    }
    return nullptr;
}

void typeText(QWindow *window, const char *text) {
    for (const char *c = text; *c != 0; ++c) {
        QTest::keyClick(window, *c);
    }
}

int countRequests(const ScriptServer &server, const QByteArray &path) {
    return int(std::count_if(server.requests().begin(), server.requests().end(),
                             [&path](const ScriptServer::Request &r) { return r.path == path; }));
}

} // namespace

class TestSettingsScreen final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void narrowWindowsOnly_data();
    void narrowWindowsOnly();
    void promoThroughTheScreen();
    void refreshControlSendsOneRequest();
    void tappingTheEmailCopiesIt();
    void exclusionsCardAndPersonalList();
    void signOutLeadsToTheSignIn();
    void telegramScreen();

private:
    QQuickItem *show(QObject *controller, const QString &file, int width = 390);
    void click(QQuickItem *item);
    void settle();
    void snapshot(const QString &name);

    AppContainer *m_container = nullptr;
    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<SettingsRig> m_rig;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<SettingsController> m_controller;
};

void TestSettingsScreen::init() {
    if (m_container == nullptr) {
        m_container = new AppContainer(this); // backs the Tv and Icons singletons
    }
    m_server = std::make_unique<ScriptServer>();
    QVERIFY(m_server->listen());
    m_rig = std::make_unique<SettingsRig>(m_server->baseUrl());
    m_rig->signIn(testUser(), testSubscription(true, 24));
    m_controller = std::make_unique<SettingsController>(m_rig->context());
}

void TestSettingsScreen::cleanup() {
    m_window.reset();
    m_engine.reset();
    m_controller.reset();
    m_rig.reset();
    m_server.reset();
}

QQuickItem *TestSettingsScreen::show(QObject *controller, const QString &type, int width) {
    m_window.reset();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->rootContext()->setContextProperty(QStringLiteral("testController"), controller);
    // Declared the way the shell declares it: the controller is there before any binding runs.
    QQmlComponent component(m_engine.get());
    component.setData(QStringLiteral("import QtQuick\nimport Velmoran\n%1 { controller: testController }")
                          .arg(type)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/settings_test_host.qml")));
    auto *item = qobject_cast<QQuickItem *>(component.create());
    if (item == nullptr) {
        qWarning() << component.errors();
        return nullptr;
    }
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(width, 780);
    item->setParentItem(m_window->contentItem());
    item->setParent(m_window.get());
    item->setSize(QSizeF(width, 780));
    item->forceActiveFocus();
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) {
        return nullptr;
    }
    return item;
}

void TestSettingsScreen::click(QQuickItem *item) {
    QVERIFY(item != nullptr);
    QVERIFY(item->isVisible());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
}

void TestSettingsScreen::settle() {
    QTest::qWait(350); // animations of the chevron and the switches
}

void TestSettingsScreen::snapshot(const QString &name) {
    const QString dir = qEnvironmentVariable("VELMORAN_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        return;
    }
    QDir().mkpath(dir);
    settle();
    QVERIFY(m_window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void TestSettingsScreen::narrowWindowsOnly_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("hasTelegram");
    QTest::addColumn<bool>("promoShown");
    QTest::addColumn<bool>("bindShown");
    QTest::newRow("800, no Telegram") << 800 << false << true << true;
    QTest::newRow("801, no Telegram") << 801 << false << false << false;
    QTest::newRow("800, with Telegram") << 800 << true << true << false;
    QTest::newRow("1280, with Telegram") << 1280 << true << false << false;
}

void TestSettingsScreen::narrowWindowsOnly() {
    QFETCH(int, width);
    QFETCH(bool, hasTelegram);
    QFETCH(bool, promoShown);
    QFETCH(bool, bindShown);
    if (hasTelegram) {
        m_rig->signIn(testUser(QStringLiteral("5550001")), QVariant());
    }
    QQuickItem *screen = show(m_controller.get(), QStringLiteral("SettingsScreen"), width);
    QVERIFY(screen != nullptr);
    QCOMPARE(findItem(screen, "promoBlock")->isVisible(), promoShown);
    QCOMPARE(findItem(screen, "telegramBind")->isVisible(), bindShown);
    QCOMPARE(findItem(screen, "telegramRow")->isVisible(), hasTelegram);
    QVERIFY(findItem(screen, "emailRow")->isVisible());
    QVERIFY(findItem(screen, "signOutRow")->isVisible());
    if (width == 800 && !hasTelegram) {
        snapshot(QStringLiteral("settings-active"));
    }
}

void TestSettingsScreen::promoThroughTheScreen() {
    QQuickItem *screen = show(m_controller.get(), QStringLiteral("SettingsScreen"));
    QVERIFY(screen != nullptr);
    auto *field = findItem(screen, "promoField");
    QQuickItem *apply = findItem(screen, "promoApply");
    m_server->clear();
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"daysAdded":7}})"));

    click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(m_window.get(), "spring7");
    QCOMPARE(field->property("text").toString(), QStringLiteral("SPRING7")); // capitals as typed
    click(apply);
    QTRY_VERIFY(findItem(screen, "promoSuccess")->isVisible());
    QCOMPARE(findItem(screen, "promoSuccess")->property("text").toString(),
             QStringLiteral("+7 дней добавлено к подписке!"));
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(m_server->requests().first().body, QByteArray(R"({"code":"SPRING7"})"));
    snapshot(QStringLiteral("settings-promo-success"));

    m_server->clear();
    ScriptServer::Reply slow = ScriptServer::json(404, R"({"error":"Промокод не найден"})");
    slow.delayMs = 300;
    m_server->enqueue(slow);
    field->setProperty("text", QStringLiteral("NOPE"));
    click(apply);
    QTRY_VERIFY(findItem(screen, "promoRing")->isVisible());
    QVERIFY(!findItem(screen, "promoSuccess")->isVisible()); // cleared while the request runs
    click(apply); // disabled while it runs
    QTRY_VERIFY(findItem(screen, "promoError")->isVisible());
    QCOMPARE(findItem(screen, "promoError")->property("text").toString(), QStringLiteral("Промокод не найден"));
    QCOMPARE(countRequests(*m_server, "/api/promo/apply"), 1);
    QCOMPARE(field->property("text").toString(), QStringLiteral("NOPE"));
}

void TestSettingsScreen::refreshControlSendsOneRequest() {
    QQuickItem *screen = show(m_controller.get(), QStringLiteral("SettingsScreen"));
    QVERIFY(screen != nullptr);
    m_server->clear();
    ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":null})");
    slow.delayMs = 400;
    m_server->enqueue(slow);
    QQuickItem *sync = findItem(screen, "syncButton");
    click(sync);
    QTRY_VERIFY(findItem(screen, "syncRing")->isVisible());
    click(sync);
    QTRY_VERIFY(!findItem(screen, "syncRing")->isVisible());
    QCOMPARE(countRequests(*m_server, "/api/auth/sync-bot-subscription"), 1);
    QQuickItem *bar = findItem(screen, "messageBar");
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->property("text").toString(), QStringLiteral("Подписка обновлена"));
}

void TestSettingsScreen::tappingTheEmailCopiesIt() {
    QQuickItem *screen = show(m_controller.get(), QStringLiteral("SettingsScreen"));
    QVERIFY(screen != nullptr);
    QQuickItem *row = findItem(screen, "emailRow");
    // Bring the row into view first.
    auto *list = findItem(screen, "settingsList");
    list->setProperty("contentY", row->mapToItem(list->property("contentItem").value<QQuickItem *>(),
                                                 QPointF(0, 0)).y() - 100);
    QGuiApplication::clipboard()->clear();
    click(row);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("anna@example.org"));
    QQuickItem *bar = findItem(screen, "messageBar");
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->property("text").toString(), QStringLiteral("Email скопирован"));
    QCOMPARE(bar->property("duration").toInt(), 2000);
}

void TestSettingsScreen::exclusionsCardAndPersonalList() {
    Preferences(m_rig->preferences).setMyExclusions(
        {R"({"name":"Кинопоиск HD","domain":"hd.kinopoisk.ru","type":"domain"})",
         R"({"name":"Telegram","domain":"org.telegram.desktop.desktop","packageName":"org.telegram.desktop.desktop","type":"app"})"});
    QQuickItem *screen = show(m_controller.get(), QStringLiteral("SettingsScreen"));
    QVERIFY(screen != nullptr);
    QQuickItem *summary = nullptr;
    QTRY_VERIFY((summary = visibleItem(screen, "exclusionsSummary")) != nullptr);
    QCOMPARE(summary->property("text").toString(), QStringLiteral("3 групп · Мои исключения"));

    QQuickItem *card = findItem(screen, "exclusionsCard");
    click(card->findChild<QQuickItem *>("cardHeader"));
    QTRY_VERIFY(screen->property("exclusionsExpanded").toBool());
    QQuickItem *banks = nullptr;
    QTRY_VERIFY((banks = findItem(screen, "group_banks")) != nullptr);
    auto *list = findItem(screen, "settingsList");
    auto *content = list->property("contentItem").value<QQuickItem *>();
    list->setProperty("contentY", card->mapToItem(content, QPointF(0, 0)).y() - 8);
    settle();
    snapshot(QStringLiteral("settings-exclusions"));

    // The group switch off: all fifteen ids leave the stored list.
    click(banks->findChild<QQuickItem *>("groupSwitch"));
    const std::optional<QStringList> stored = Preferences(m_rig->preferences).enabledServices();
    QVERIFY(stored.has_value());
    QCOMPARE(stored->size(), 27);
    QVERIFY(!stored->contains(QStringLiteral("sber")));
    QQuickItem *bar = findItem(screen, "messageBar");
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->property("text").toString(), SettingsController::reconnectText);
    QCOMPARE(summary->property("text").toString(), QStringLiteral("2 групп · Мои исключения"));

    // The personal list: open it, add a site through the dialog, remove an entry.
    QQuickItem *myList = findItem(screen, "myListTile");
    click(myList->childItems().first());
    QQuickItem *addSite = nullptr;
    QTRY_VERIFY((addSite = visibleItem(myList, "addSiteButton")) != nullptr);
    list->setProperty("contentY", myList->mapToItem(content, QPointF(0, 0)).y() - 8);
    settle();
    snapshot(QStringLiteral("settings-personal-list"));
    click(addSite);
    QObject *dialog = screen->property("addSiteDialog").value<QObject *>();
    QTRY_VERIFY(dialog->property("opened").toBool());
    auto *domainField = dialog->property("domainField").value<QQuickItem *>();
    QTRY_VERIFY(domainField->hasActiveFocus());
    typeText(m_window.get(), "https://");
    QQuickItem *addButton = dialog->findChild<QQuickItem *>("addButton");
    click(addButton);
    QTest::qWait(100);
    QVERIFY(dialog->property("opened").toBool()); // nothing left: the dialog stays
    domainField->setProperty("text", QStringLiteral("  HTTPS://WWW.Example.ORG/Docs "));
    snapshot(QStringLiteral("settings-add-site"));
    click(addButton);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(Preferences(m_rig->preferences).myExclusions().last(),
             QStringLiteral(R"({"name":"example.org/docs","domain":"example.org/docs","type":"domain"})"));
    QTRY_VERIFY(visibleItem(myList, "entry_2") != nullptr);
    QCOMPARE(myList->findChild<QQuickItem *>("tileSubtitle")->property("text").toString(),
             QStringLiteral("2 сайтов · 1 приложений"));

    click(visibleItem(visibleItem(myList, "entry_0"), "removeButton"));
    QTRY_COMPARE(Preferences(m_rig->preferences).myExclusions().size(), 2);
    QCOMPARE(myList->findChild<QQuickItem *>("tileSubtitle")->property("text").toString(),
             QStringLiteral("1 сайтов · 1 приложений"));
}

void TestSettingsScreen::signOutLeadsToTheSignIn() {
    QQuickItem *screen = show(m_controller.get(), QStringLiteral("SettingsScreen"));
    QVERIFY(screen != nullptr);
    QSignalSpy navigate(screen, SIGNAL(navigate(QString)));
    QQuickItem *row = findItem(screen, "signOutRow");
    auto *list = findItem(screen, "settingsList");
    list->setProperty("contentY", row->mapToItem(list->property("contentItem").value<QQuickItem *>(),
                                                 QPointF(0, 0)).y() - 200);
    snapshot(QStringLiteral("settings-account"));
    click(row);
    QTRY_COMPARE(navigate.count(), 1);
    QCOMPARE(navigate.first().first().toString(), QStringLiteral("/login"));
    QCOMPARE(m_rig->disconnects, 1);
    QVERIFY(!m_rig->auth.state().signedIn());
}

void TestSettingsScreen::telegramScreen() {
    BindTelegramController controller(m_rig->context());
    ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":{"state":"tok"}})");
    slow.delayMs = 300;
    m_server->enqueue(slow);
    QQuickItem *screen = show(&controller, QStringLiteral("BindTelegramScreen"));
    QVERIFY(screen != nullptr);
    QQuickItem *title = findItem(screen, "title");
    QCOMPARE(title->property("text").toString(), QStringLiteral("Подготовка..."));
    snapshot(QStringLiteral("telegram-preparing"));
    QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Подтвердите в Telegram"));
    QCOMPARE(m_rig->opened.size(), 1);
    QVERIFY(findItem(screen, "explanation")->isVisible());
    QVERIFY(findItem(screen, "reopenButton")->isVisible());
    QVERIFY(findItem(screen, "waitingRing")->isVisible());
    snapshot(QStringLiteral("telegram-waiting"));

    m_rig->browserWorks = false;
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"state":"tok2"}})"));
    click(findItem(screen, "reopenButton"));
    QTRY_VERIFY(findItem(screen, "retryButton")->isVisible());
    QCOMPARE(findItem(screen, "error")->property("text").toString(), QStringLiteral("Не удалось открыть браузер"));
    QVERIFY(!findItem(screen, "explanation")->isVisible());
    QVERIFY(findItem(screen, "waitingRing")->isVisible());
    snapshot(QStringLiteral("telegram-error"));

    QSignalSpy navigate(screen, SIGNAL(navigate(QString)));
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(navigate.count(), 1);
    QCOMPARE(navigate.first().first().toString(), QStringLiteral("/settings"));
    click(findItem(screen, "closeButton"));
    QCOMPARE(navigate.count(), 2);
}

QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
