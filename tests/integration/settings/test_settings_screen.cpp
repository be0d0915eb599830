// The settings screens in a real window with the real controller against a scripted backend:
// the width thresholds, promo codes, the guarded re-read, copying, the exclusions card and the
// add-site dialog, and sign-out. With VELMORAN_SCREENSHOT_DIR set (and a visible platform such
// as xcb under Xvfb) the states are also saved as pictures.

#include "settings_rig.h"
#include "script_server.h"

#include "app_container.h"
#include "core/platform/plugin_registry.h"
#include "core/storage/preferences.h"
#include "features/settings/bind_telegram_controller.h"
#include "features/settings/settings_controller.h"
#include "plugins/linux_installed_applications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

// Items by name through the visual tree, repeater rows and loaded items included.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name) {
    // Depth-first: each child is matched before its own children are searched, so a parent comes
    // before its descendants and siblings keep childItems() order; only visual children are
    // walked.
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name) {
            found.append(child);
        }
        found += itemsNamed(child, name);
    }
    return found;
}

// The first match in itemsNamed's depth-first order, or nullptr when no item has that name.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    const QList<QQuickItem *> items = itemsNamed(root, name);
    return items.isEmpty() ? nullptr : items.first();
}

// The first item of that name that is on screen (rows of repeaters share names).
QQuickItem *visibleItem(QQuickItem *root, const QString &name) {
    // QQuickItem::isVisible() is the effective visibility, so a row inside a hidden ancestor is
    // skipped even when its own visible flag is set.
    for (QQuickItem *item : itemsNamed(root, name)) {
        if (item->isVisible()) {
            return item;
        }
    }
    return nullptr;
}

// Searches from the object's contentItem property rather than from the screen, so items declared
// inside a popup can be reached.
QQuickItem *popupItem(QObject *popup, const QString &name) {
    return findItem(popup->property("contentItem").value<QQuickItem *>(), name);
}

// One key click per byte, so the text must be plain ASCII; "spring7" arrives as lower-case keys
// and any upper-casing is the field's own doing.
void typeText(QWindow *window, const char *text) {
    for (const char *c = text; *c != 0; ++c) {
        QTest::keyClick(window, *c);
    }
}

// Exact path match over every logged request; the log keeps growing until ScriptServer::clear(),
// so the count covers everything since the last clear.
int countRequests(const ScriptServer &server, const QByteArray &path) {
    return int(std::count_if(server.requests().begin(), server.requests().end(),
                             [&path](const ScriptServer::Request &r) { return r.path == path; }));
}

} // namespace

// init() rebuilds the server, rig and controller before every test slot; show() builds the engine
// and window per call, and cleanup() tears them down.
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
    void noSubscriptionStillOffersManaging();
    void appPickerAddsApplications();
    void telegramScreen();

private:
    // Returns the created root item sized width×780, or nullptr when the QML fails to build
    // (errors are logged) or the window is never exposed.
    QQuickItem *show(QObject *controller, const QString &type, int width = 390);
    // The settings screen after its opening requests (plans, then the profile after the first
    // frame) have gone out; the request log is empty again.
    QQuickItem *showSettings(int width = 390);
    void click(QQuickItem *item);
    void settle();
    void snapshot(const QString &name);

    // Created once and parented to the test object, so it outlives every test, unlike the members
    // below.
    AppContainer *m_container = nullptr;
    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<SettingsRig> m_rig;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<SettingsController> m_controller;
};

// Order matters: the server must listen before the rig takes its base URL, and the controller is
// built from the rig's context after signIn, so it starts with a signed-in user.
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

// Reverse dependency order: the window, which owns the created item, and the engine go before the
// controller they reference; the rig goes before the server whose URL it holds.
void TestSettingsScreen::cleanup() {
    m_window.reset();
    m_engine.reset();
    m_controller.reset();
    m_rig.reset();
    m_server.reset();
}

QQuickItem *TestSettingsScreen::show(QObject *controller, const QString &type, int width) {
    // Destroys any previous screen before its engine is replaced, so its bindings never outlive
    // the engine they belong to.
    m_window.reset();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->rootContext()->setContextProperty(QStringLiteral("testController"), controller);
    // Declared the way the shell declares it: the controller is there before any binding runs.
    QQmlComponent component(m_engine.get());
    // `type` is spliced into a document importing Velmoran, so it must name a type exported by
    // that module; e.g. "SettingsScreen" gives `SettingsScreen { controller: testController }`.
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
    // setParentItem places the item in the scene; setParent makes the window its owner, so
    // m_window.reset() deletes it.
    item->setParentItem(m_window->contentItem());
    item->setParent(m_window.get());
    item->setSize(QSizeF(width, 780));
    // Focus on the screen so key events such as Escape in telegramScreen reach its handlers.
    item->forceActiveFocus();
    m_window->show();
    // Clicks are sent in window coordinates, so they are only meaningful once the window is
    // exposed and laid out.
    if (!QTest::qWaitForWindowExposed(m_window.get())) {
        return nullptr;
    }
    return item;
}

QQuickItem *TestSettingsScreen::showSettings(int width) {
    QQuickItem *screen = show(m_controller.get(), QStringLiteral("SettingsScreen"), width);
    if (screen == nullptr) {
        return nullptr;
    }
    // Ready once exactly one plans request and at least one profile request are logged; after 5 s
    // without that, nullptr is returned and callers fail their QVERIFY.
    const auto opened = [this] {
        return countRequests(*m_server, "/api/subscription/plans") == 1 &&
               countRequests(*m_server, "/api/auth/profile") >= 1;
    };
    if (!QTest::qWaitFor(opened, 5000)) {
        return nullptr;
    }
    // Later counts and requests().first() then see only traffic caused by the test itself.
    m_server->clear();
    return screen;
}

void TestSettingsScreen::click(QQuickItem *item) {
    QVERIFY(item != nullptr);
    QVERIFY(item->isVisible());
    // Clicks at the scene position of the item's centre, so whichever item is on top there
    // receives it; a disabled item therefore swallows the click.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
}

void TestSettingsScreen::settle() {
    QTest::qWait(350); // animations of the chevron and the switches
}

void TestSettingsScreen::snapshot(const QString &name) {
    // Without the variable nothing is saved, so tests run headless with no files written.
    const QString dir = qEnvironmentVariable("VELMORAN_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        return;
    }
    QDir().mkpath(dir);
    settle();
    QVERIFY(m_window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The rows pin the threshold: 800 still counts as narrow and 801 does not; the bind prompt needs
// both a narrow window and no Telegram link, while the promo block depends on width alone.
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
    // Re-signs in on the same rig before the screen is built, so its opening reads already see a
    // user with the Telegram row.
    if (hasTelegram) {
        m_rig->signIn(testUser(QStringLiteral("5550001")), QVariant());
    }
    QQuickItem *screen = showSettings(width);
    QVERIFY(screen != nullptr);
    QCOMPARE(findItem(screen, "promoBlock")->isVisible(), promoShown);
    QCOMPARE(findItem(screen, "telegramBind")->isVisible(), bindShown);
    QCOMPARE(findItem(screen, "telegramRow")->isVisible(), hasTelegram);
    QVERIFY(findItem(screen, "emailRow")->isVisible());
    QVERIFY(findItem(screen, "signOutRow")->isVisible());
    // Only one row is pictured, to keep one image per state.
    if (width == 800 && !hasTelegram) {
        snapshot(QStringLiteral("settings-active"));
    }
}

void TestSettingsScreen::promoThroughTheScreen() {
    QQuickItem *screen = showSettings();
    QVERIFY(screen != nullptr);
    auto *field = findItem(screen, "promoField");
    QQuickItem *apply = findItem(screen, "promoApply");
    m_server->clear();
    // Queued before the click, so it becomes the answer to the apply request.
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"daysAdded":7}})"));

    click(field);
    // The click gives focus asynchronously; typing before it lands would go elsewhere.
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(m_window.get(), "spring7");
    QCOMPARE(field->property("text").toString(), QStringLiteral("SPRING7")); // capitals as typed
    click(apply);
    // On success the message shows and the field is emptied; the body sent carries the upper-cased
    // code.
    QTRY_VERIFY(findItem(screen, "promoSuccess")->isVisible());
    QCOMPARE(findItem(screen, "promoSuccess")->property("text").toString(),
             QStringLiteral("+7 дней добавлено к подписке!"));
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(m_server->requests().first().body, QByteArray(R"({"code":"SPRING7"})"));
    snapshot(QStringLiteral("settings-promo-success"));

    m_server->clear();
    ScriptServer::Reply slow = ScriptServer::json(404, R"({"error":"Промокод не найден"})");
    // 300 ms keeps the request in flight long enough to see the busy ring and try a second click.
    slow.delayMs = 300;
    m_server->enqueue(slow);
    // Set directly rather than typed: the text itself is all this step needs.
    field->setProperty("text", QStringLiteral("NOPE"));
    click(apply);
    QTRY_VERIFY(findItem(screen, "promoRing")->isVisible());
    QVERIFY(!findItem(screen, "promoSuccess")->isVisible()); // cleared while the request runs
    click(apply); // disabled while it runs
    QTRY_VERIFY(findItem(screen, "promoError")->isVisible());
    QCOMPARE(findItem(screen, "promoError")->property("text").toString(), QStringLiteral("Промокод не найден"));
    // The click while busy added no request, and a failure leaves the code in the field for
    // another try.
    QCOMPARE(countRequests(*m_server, "/api/promo/apply"), 1);
    QCOMPARE(field->property("text").toString(), QStringLiteral("NOPE"));
}

void TestSettingsScreen::refreshControlSendsOneRequest() {
    QQuickItem *screen = showSettings();
    QVERIFY(screen != nullptr);
    m_server->clear();
    ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":null})");
    // The 400 ms delay leaves time for the second click to land while the first request is still
    // running.
    slow.delayMs = 400;
    m_server->enqueue(slow);
    QQuickItem *sync = findItem(screen, "syncButton");
    click(sync);
    QTRY_VERIFY(findItem(screen, "syncRing")->isVisible());
    click(sync);
    QTRY_VERIFY(!findItem(screen, "syncRing")->isVisible());
    // Only one sync request, though the button was clicked twice.
    QCOMPARE(countRequests(*m_server, "/api/auth/sync-bot-subscription"), 1);
    QQuickItem *bar = findItem(screen, "messageBar");
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->property("text").toString(), QStringLiteral("Подписка обновлена"));
}

void TestSettingsScreen::tappingTheEmailCopiesIt() {
    QQuickItem *screen = showSettings();
    QVERIFY(screen != nullptr);
    QQuickItem *row = findItem(screen, "emailRow");
    // Bring the row into view first.
    auto *list = findItem(screen, "settingsList");
    // Scrolls so the row sits 100 px below the top of the list; its y in contentItem coordinates
    // is its offset in the scrolled content.
    list->setProperty("contentY", row->mapToItem(list->property("contentItem").value<QQuickItem *>(),
                                                 QPointF(0, 0)).y() - 100);
    // Cleared first, so the comparison cannot pass on text left by an earlier run.
    QGuiApplication::clipboard()->clear();
    click(row);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("anna@example.org"));
    QQuickItem *bar = findItem(screen, "messageBar");
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->property("text").toString(), QStringLiteral("Email скопирован"));
    // The copy message has a 2000 ms duration.
    QCOMPARE(bar->property("duration").toInt(), 2000);
}

void TestSettingsScreen::exclusionsCardAndPersonalList() {
    // Seeds the personal list with one site and one application before the screen reads
    // preferences.
    Preferences(m_rig->preferences).setMyExclusions(
        {R"({"name":"Кинопоиск HD","domain":"hd.kinopoisk.ru","type":"domain"})",
         R"({"name":"Telegram","domain":"org.telegram.desktop.desktop","packageName":"org.telegram.desktop.desktop","type":"app"})"});
    QQuickItem *screen = showSettings();
    QVERIFY(screen != nullptr);
    QQuickItem *summary = nullptr;
    // Waits for a shown summary; the text counts groups and names the personal list.
    QTRY_VERIFY((summary = visibleItem(screen, "exclusionsSummary")) != nullptr);
    QCOMPARE(summary->property("text").toString(), QStringLiteral("3 групп · Мои исключения"));

    QQuickItem *card = findItem(screen, "exclusionsCard");
    click(findItem(card, "cardHeader"));
    // The header click toggles a property on the screen; the group rows exist only after that,
    // hence the wait for group_banks.
    QTRY_VERIFY(screen->property("exclusionsExpanded").toBool());
    QQuickItem *banks = nullptr;
    QTRY_VERIFY((banks = findItem(screen, "group_banks")) != nullptr);
    auto *list = findItem(screen, "settingsList");
    auto *content = list->property("contentItem").value<QQuickItem *>();
    // Brings the card to 8 px below the top of the list for the picture.
    list->setProperty("contentY", card->mapToItem(content, QPointF(0, 0)).y() - 8);
    settle();
    snapshot(QStringLiteral("settings-exclusions"));

    // The group switch off: all fifteen ids leave the stored list.
    click(findItem(banks, "groupSwitch"));
    // Read without waiting, so the switch writes preferences during the click itself; 27 ids
    // remain and "sber" is no longer among them.
    const std::optional<QStringList> stored = Preferences(m_rig->preferences).enabledServices();
    QVERIFY(stored.has_value());
    QCOMPARE(stored->size(), 27);
    QVERIFY(!stored->contains(QStringLiteral("sber")));
    QQuickItem *bar = findItem(screen, "messageBar");
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->property("text").toString(), SettingsController::reconnectText);
    // The summary captured earlier is the same item and now counts one group fewer.
    QCOMPARE(summary->property("text").toString(), QStringLiteral("2 групп · Мои исключения"));

    // The personal list: open it, add a site through the dialog, remove an entry.
    QQuickItem *myList = findItem(screen, "myListTile");
    // The tile's first child serves as its header; clicking it opens the list.
    click(myList->childItems().first());
    QQuickItem *addSite = nullptr;
    QTRY_VERIFY((addSite = visibleItem(myList, "addSiteButton")) != nullptr);
    list->setProperty("contentY", myList->mapToItem(content, QPointF(0, 0)).y() - 8);
    settle();
    snapshot(QStringLiteral("settings-personal-list"));
    click(addSite);
    // The screen exposes the dialog as a property, so it can be reached without walking the tree.
    QObject *dialog = screen->property("addSiteDialog").value<QObject *>();
    QTRY_VERIFY(dialog->property("opened").toBool());
    auto *domainField = dialog->property("domainField").value<QQuickItem *>();
    QTRY_VERIFY(domainField->hasActiveFocus());
    typeText(m_window.get(), "https://");
    QQuickItem *addButton = popupItem(dialog, "addButton");
    click(addButton);
    QTest::qWait(100);
    QVERIFY(dialog->property("opened").toBool()); // nothing left: the dialog stays
    domainField->setProperty("text", QStringLiteral("  HTTPS://WWW.Example.ORG/Docs "));
    snapshot(QStringLiteral("settings-add-site"));
    click(addButton);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(Preferences(m_rig->preferences).myExclusions().last(),
             QStringLiteral(R"({"name":"example.org/docs","domain":"example.org/docs","type":"domain"})"));
    // entry_2 is the third row: the two seeded entries plus the new site.
    QTRY_VERIFY(visibleItem(myList, "entry_2") != nullptr);
    QCOMPARE(findItem(myList, "tileSubtitle")->property("text").toString(),
             QStringLiteral("2 сайтов · 1 приложений"));

    // entry_0 is a site row, so removing it drops the site count from 2 to 1 and leaves the app
    // count alone.
    click(visibleItem(visibleItem(myList, "entry_0"), "removeButton"));
    QTRY_COMPARE(Preferences(m_rig->preferences).myExclusions().size(), 2);
    QCOMPARE(findItem(myList, "tileSubtitle")->property("text").toString(),
             QStringLiteral("1 сайтов · 1 приложений"));
}

void TestSettingsScreen::signOutLeadsToTheSignIn() {
    QQuickItem *screen = showSettings();
    QVERIFY(screen != nullptr);
    // The spy is attached before the click so the navigate emission is not missed.
    QSignalSpy navigate(screen, SIGNAL(navigate(QString)));
    QQuickItem *row = findItem(screen, "signOutRow");
    auto *list = findItem(screen, "settingsList");
    // Brings the sign-out row into view, 200 px below the top of the list.
    list->setProperty("contentY", row->mapToItem(list->property("contentItem").value<QQuickItem *>(),
                                                 QPointF(0, 0)).y() - 200);
    snapshot(QStringLiteral("settings-account"));
    click(row);
    QTRY_COMPARE(navigate.count(), 1);
    QCOMPARE(navigate.first().first().toString(), QStringLiteral("/login"));
    // Signing out also disconnects once and clears the auth state.
    QCOMPARE(m_rig->disconnects, 1);
    QVERIFY(!m_rig->auth.state().signedIn());
}

void TestSettingsScreen::noSubscriptionStillOffersManaging() {
    m_rig->signIn(testUser(), QVariant());
    // A sign-in without a subscription keeps the earlier one; start from a fresh session.
    m_rig = std::make_unique<SettingsRig>(m_server->baseUrl());
    m_rig->signIn(testUser(), QVariant());
    // A new controller is needed because the old one holds the replaced rig's context.
    m_controller = std::make_unique<SettingsController>(m_rig->context());
    QQuickItem *screen = showSettings();
    QVERIFY(screen != nullptr);
    QCOMPARE(visibleItem(screen, "subscriptionTitle")->property("text").toString(), QStringLiteral("Нет подписки"));
    QCOMPARE(visibleItem(screen, "subscriptionSubtitle")->property("text").toString(),
             QStringLiteral("Истекла — нажмите для продления"));
    // A red badge marks the missing subscription.
    QCOMPARE(visibleItem(screen, "subscriptionBadge")->property("color").value<QColor>(), QColor("#E53935"));
    // The manage button appears only once the subscription card is expanded.
    click(findItem(findItem(screen, "subscriptionCard"), "cardHeader"));
    QQuickItem *manage = nullptr;
    QTRY_VERIFY((manage = visibleItem(screen, "manageButton")) != nullptr);
    snapshot(QStringLiteral("settings-no-subscription"));
    click(manage);
    // Managing opens a URL outside the app, which the rig records rather than a browser opening.
    QCOMPARE(m_rig->opened.size(), 1);
    QCOMPARE(m_rig->opened.first(), QUrl(QStringLiteral("http://127.0.0.1:9/login")));
}

void TestSettingsScreen::appPickerAddsApplications() {
    QTemporaryDir data;
    // Desktop entries go under applications/ in the data directory handed to
    // LinuxInstalledApplications.
    QDir().mkpath(data.path() + "/applications");
    const QList<std::pair<QString, QString>> entries{{"org.gnome.Maps.desktop", "Карты"},
                                                     {"firefox.desktop", "Firefox"},
                                                     {"org.telegram.desktop.desktop", "Telegram Desktop"},
                                                     {"steam.desktop", "Steam"}};
    for (const auto &[id, name] : entries) {
        QFile file(data.path() + "/applications/" + id);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Icon is the id without its last 8 characters, ".desktop": "steam.desktop" gives "steam".
        file.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nIcon=" + id.chopped(8) + "\n").toUtf8());
    }
    PluginRegistry registry;
    // The Linux reader is registered here, reading only the temporary directory, and stays
    // registered for the rest of the test.
    registry.add<InstalledApplications>(QString::fromLatin1(InstalledApplications::pluginName),
                                        std::make_shared<LinuxInstalledApplications>(QStringList{data.path()}));
    // Steam is already in the personal list, so the picker should show it marked.
    Preferences(m_rig->preferences).setMyExclusions(
        {R"({"name":"Steam","domain":"steam.desktop","packageName":"steam.desktop","type":"app"})"});

    QQuickItem *screen = showSettings();
    QVERIFY(screen != nullptr);
    click(findItem(findItem(screen, "exclusionsCard"), "cardHeader"));
    QQuickItem *myList = nullptr;
    QTRY_VERIFY((myList = findItem(screen, "myListTile")) != nullptr);
    auto *list = findItem(screen, "settingsList");
    auto *content = list->property("contentItem").value<QQuickItem *>();
    list->setProperty("contentY", myList->mapToItem(content, QPointF(0, 0)).y() - 8);
    settle();
    click(myList->childItems().first());
    QQuickItem *addApp = nullptr;
    QTRY_VERIFY((addApp = visibleItem(myList, "addAppButton")) != nullptr);
    settle();
    click(addApp);

    QQuickItem *overlay = m_window->contentItem(); // the popups sit in its overlay child
    QQuickItem *appList = nullptr;
    QTRY_VERIFY((appList = visibleItem(overlay, "appList")) != nullptr);
    // Waits for a row as well as the list, so the ordering below reads laid-out positions.
    QTRY_VERIFY(visibleItem(overlay, "app_steam.desktop") != nullptr);
    // Code-unit order: Latin capitals before Cyrillic.
    QStringList order;
    // Records each row's y in the expected order; the failure message prints all four.
    for (const QString &id : {"firefox.desktop", "steam.desktop", "org.telegram.desktop.desktop", "org.gnome.Maps.desktop"}) {
        order.append(QString::number(int(visibleItem(overlay, "app_" + id)->y())));
    }
    QVERIFY2(order[0].toInt() < order[1].toInt() && order[1].toInt() < order[2].toInt() &&
                 order[2].toInt() < order[3].toInt(), qPrintable(order.join(',')));
    // The already-excluded Steam shows a green mark.
    QCOMPARE(findItem(visibleItem(overlay, "app_steam.desktop"), "mark")->property("color").value<QColor>(),
             QColor("#4CAF50"));
    // Firefox's row shows the placeholder icon.
    QVERIFY(visibleItem(visibleItem(overlay, "app_firefox.desktop"), "placeholderIcon") != nullptr);
    snapshot(QStringLiteral("app-picker"));

    // Clicking an unmarked row adds it and marks it.
    click(visibleItem(overlay, "app_firefox.desktop"));
    QTRY_COMPARE(findItem(visibleItem(overlay, "app_firefox.desktop"), "mark")->property("color").value<QColor>(),
                 QColor("#4CAF50"));
    click(visibleItem(overlay, "app_firefox.desktop")); // the check mark does not react
    // Clicking the already-marked Steam row does not remove it: the list keeps two entries,
    // Firefox added last.
    click(visibleItem(overlay, "app_steam.desktop"));
    const QStringList stored = Preferences(m_rig->preferences).myExclusions();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.last(),
             QStringLiteral(R"({"name":"Firefox","domain":"firefox.desktop","packageName":"firefox.desktop","type":"app"})"));

    click(visibleItem(overlay, "doneButton"));
    QTRY_VERIFY(visibleItem(overlay, "appList") == nullptr);
    // The subtitle counts only applications now that no site is in the list.
    QCOMPARE(findItem(myList, "tileSubtitle")->property("text").toString(), QStringLiteral("2 приложений"));
}

void TestSettingsScreen::telegramScreen() {
    // A controller on the stack, which is why the window is reset at the end before it goes out of
    // scope.
    BindTelegramController controller(m_rig->context());
    // The delayed reply keeps the screen in its preparing state long enough to be checked.
    ScriptServer::Reply slow = ScriptServer::json(200, R"({"data":{"state":"tok"}})");
    slow.delayMs = 300;
    m_server->enqueue(slow);
    QQuickItem *screen = show(&controller, QStringLiteral("BindTelegramScreen"));
    QVERIFY(screen != nullptr);
    QQuickItem *title = findItem(screen, "title");
    QCOMPARE(title->property("text").toString(), QStringLiteral("Подготовка..."));
    snapshot(QStringLiteral("telegram-preparing"));
    QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Подтвердите в Telegram"));
    // Once the answer arrives the browser is opened once and the waiting state is shown.
    QCOMPARE(m_rig->opened.size(), 1);
    QVERIFY(findItem(screen, "explanation")->isVisible());
    QVERIFY(findItem(screen, "reopenButton")->isVisible());
    QVERIFY(findItem(screen, "waitingRing")->isVisible());
    snapshot(QStringLiteral("telegram-waiting"));

    // With the browser failing, reopening shows the error and a retry button, while the waiting
    // ring stays.
    m_rig->browserWorks = false;
    // Reopening makes a fresh request, so a second reply is queued.
    m_server->enqueue(ScriptServer::json(200, R"({"data":{"state":"tok2"}})"));
    click(findItem(screen, "reopenButton"));
    QTRY_VERIFY(findItem(screen, "retryButton")->isVisible());
    QCOMPARE(findItem(screen, "error")->property("text").toString(), QStringLiteral("Не удалось открыть браузер"));
    QVERIFY(!findItem(screen, "explanation")->isVisible());
    QVERIFY(findItem(screen, "waitingRing")->isVisible());
    snapshot(QStringLiteral("telegram-error"));

    QSignalSpy navigate(screen, SIGNAL(navigate(QString)));
    // Navigation is checked with QCOMPARE, not QTRY, because the signal is emitted during the key
    // press; Escape and the close button both lead to /settings.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(navigate.count(), 1);
    QCOMPARE(navigate.first().first().toString(), QStringLiteral("/settings"));
    click(findItem(screen, "closeButton"));
    QCOMPARE(navigate.count(), 2);
    m_window.reset(); // before the controller it shows
}

QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
