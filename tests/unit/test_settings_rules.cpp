// The exclusions editor's rules, its catalogue and stored entries, and the Telegram address.

#include "core/services/exclusions_service.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/preferences.h"
#include "features/settings/exclusions_editor.h"
#include "features/settings/settings_my_entry.h"
#include "features/settings/settings_presets.h"
#include "features/settings/telegram_oauth.h"

#include <QSet>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace velmoran;

namespace {

// Returns the service ids of one preset group in catalogue order. The result of
// SettingsPresets::group is dereferenced directly, so only ids of existing groups may be passed.
QStringList groupIds(const QString &groupId) {
    QStringList ids;
    for (const SettingsServiceItem &service : SettingsPresets::group(groupId)->services) {
        ids.append(service.id);
    }
    return ids;
}

// Builds one entry per type string, with a fixed name and domain and no package name, so rows
// differ only in their entry types.
QList<SettingsMyEntry> entriesOf(const QStringList &types) {
    QList<SettingsMyEntry> entries;
    for (const QString &type : types) {
        entries.append(SettingsMyEntry(QStringLiteral("n"), QStringLiteral("d.ru"), std::nullopt, type));
    }
    return entries;
}

} // namespace

// Exercises the settings exclusions logic: the preset catalogue against ExclusionsService's table,
// and the summary and subtitle texts. It also covers how ExclusionsEditor orders and stores
// switched services, domain normalisation, own entries and their JSON form, and the OAuth address
// built by TelegramOAuth.
class TestSettingsRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogueMatchesTheConnectionTable();
    void catalogueDomainCounts_data();
    void catalogueDomainCounts();
    void summary_data();
    void summary();
    void firstStartWritesNothingUntilASwitchChanges();
    void toggleOrder_data();
    void toggleOrder();
    void groupSwitchIsOnOnlyWhenEveryServiceIs();
    void storedRepeatsCountOnce();
    void normalizeDomain_data();
    void normalizeDomain();
    void addSite();
    void addAppOnceAndRemove();
    void myListSubtitle_data();
    void myListSubtitle();
    void entryJson_data();
    void entryJson();
    void entryReadingDefaults();
    void unreadableStoredEntriesAreSkipped();
    void oauthAddress_data();
    void oauthAddress();
};

void TestSettingsRules::catalogueMatchesTheConnectionTable() {
    const auto &groups = SettingsPresets::groups();
    // The catalogue must hold three groups in this order with 15, 13 and 14 services. That makes
    // the 42 ids checked below.
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].id, QStringLiteral("banks"));
    QCOMPARE(groups[1].id, QStringLiteral("social"));
    QCOMPARE(groups[2].id, QStringLiteral("services"));
    QCOMPARE(groups[0].services.size(), 15);
    QCOMPARE(groups[1].services.size(), 13);
    QCOMPARE(groups[2].services.size(), 14);
    // Glyphs of the bundled icon font: account balance, play circle, delivery dining.
    QCOMPARE(groups[0].icon, QString(QChar(0xE84F)));
    QCOMPARE(groups[1].icon, QString(QChar(0xE1C4)));
    QCOMPARE(groups[2].icon, QString(QChar(0xEA72)));

    // The catalogue ids must equal the ids of ExclusionsService::serviceTable in both directions.
    // QSet comparison ignores order and repeats, which is why the count of 42 is checked
    // separately.
    const QStringList ids = SettingsPresets::allServiceIds();
    QCOMPARE(ids.size(), 42);
    QSet<QString> tableIds;
    for (const auto &[id, domains] : ExclusionsService::serviceTable()) {
        tableIds.insert(id);
    }
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()), tableIds);
    // Every shown domain is one the connection really excludes.
    for (const SettingsPresetGroup &group : groups) {
        for (const SettingsServiceItem &service : group.services) {
            for (const QString &domain : service.domains) {
                // A failure message names the service id and the domain missing from that
                // service's excluded domains.
                QVERIFY2(ExclusionsService::serviceDomains(service.id).contains(domain),
                         qPrintable(service.id + QLatin1Char(' ') + domain));
            }
        }
    }
}

void TestSettingsRules::catalogueDomainCounts_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("count");
    // Six ids carry two domains and every other catalogue id carries one. Rows are generated from
    // allServiceIds, so a new id gets a row that expects one domain.
    const char *two[] = {"sber", "tbank", "sbp", "vk", "yandex", "wb"};
    for (const QString &id : SettingsPresets::allServiceIds()) {
        const bool isTwo = std::any_of(std::begin(two), std::end(two),
                                       [&id](const char *t) { return id == QLatin1String(t); });
        QTest::newRow(qPrintable(id)) << id << (isTwo ? 2 : 1);
    }
}

void TestSettingsRules::catalogueDomainCounts() {
    QFETCH(QString, id);
    QFETCH(int, count);
    // Scans every group for the row's id and returns at the first match. Reaching QFAIL means the
    // id is listed by allServiceIds but sits in no group.
    for (const SettingsPresetGroup &group : SettingsPresets::groups()) {
        for (const SettingsServiceItem &service : group.services) {
            if (service.id == id) {
                QCOMPARE(service.domains.size(), count);
                QVERIFY(!service.label.isEmpty());
                return;
            }
        }
    }
    QFAIL("id not in the catalogue");
}

void TestSettingsRules::summary_data() {
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("myListEnabled");
    QTest::addColumn<QStringList>("entryTypes");
    QTest::addColumn<QString>("expected");

    // A group counts once if any of its ids is enabled. Own entries add "Мои исключения" only when
    // the own list is switched on and not empty, and " · " joins the two parts. When nothing
    // counts, the result is "Нет исключений".
    QTest::newRow("everything") << SettingsPresets::allServiceIds() << true << QStringList()
                                << QStringLiteral("3 групп");
    QTest::newRow("nothing") << QStringList() << true << QStringList() << QStringLiteral("Нет исключений");
    QTest::newRow("own list switched off") << QStringList() << false << QStringList{"domain"}
                                           << QStringLiteral("Нет исключений");
    QTest::newRow("one group partly, own list")
        << QStringList{"ozon"} << true << QStringList{"domain"}
        << QStringLiteral("1 групп · Мои исключения");
    QTest::newRow("own list only") << QStringList() << true << QStringList{"app"}
                                   << QStringLiteral("Мои исключения");
    QTest::newRow("two groups, one service each") << QStringList{"vtb", "vk"} << false
                                                  << QStringList{"domain"} << QStringLiteral("2 групп");
    // Ids missing from the catalogue belong to no group and are not counted.
    QTest::newRow("unknown ids only") << QStringList{"nope"} << true << QStringList()
                                      << QStringLiteral("Нет исключений");
}

void TestSettingsRules::summary() {
    QFETCH(QStringList, enabled);
    QFETCH(bool, myListEnabled);
    QFETCH(QStringList, entryTypes);
    QFETCH(QString, expected);
    QCOMPARE(ExclusionsEditor::summary(enabled, myListEnabled, entriesOf(entryTypes)), expected);
}

void TestSettingsRules::firstStartWritesNothingUntilASwitchChanges() {
    MemoryPreferencesStore store;
    ExclusionsEditor editor(store);
    // On an empty store, load() treats every service and the own list as enabled, but only in
    // memory. The enabled-services key stays unset until a switch changes.
    editor.load();
    QCOMPARE(editor.enabledServices(), SettingsPresets::allServiceIds());
    QVERIFY(editor.myListEnabled());
    QVERIFY(editor.isGroupFullyEnabled(QStringLiteral("banks")));
    QCOMPARE(editor.summary(), QStringLiteral("3 групп"));
    QVERIFY(!store.contains(QString::fromLatin1(Preferences::enabledServicesKey)));

    // The first toggle writes the whole default list minus "vtb", which is 41 of the 42 ids, in
    // catalogue order.
    editor.toggleService(QStringLiteral("vtb"), false);
    QStringList expected = SettingsPresets::allServiceIds();
    expected.removeAll(QStringLiteral("vtb"));
    QCOMPARE(Preferences(store).enabledServices(), std::optional<QStringList>(expected));
    QCOMPARE(expected.size(), 41);
}

void TestSettingsRules::toggleOrder_data() {
    QTest::addColumn<QStringList>("stored");     // empty: nothing stored
    QTest::addColumn<QStringList>("operations"); // "s:id:on", "g:id:off"
    QTest::addColumn<QStringList>("expected");

    const QStringList all = SettingsPresets::allServiceIds();
    // without(group) returns the full catalogue minus that group's ids, keeping catalogue order.
    const auto without = [&all](const QString &groupId) {
        QStringList rest = all;
        for (const QString &id : groupIds(groupId)) {
            rest.removeAll(id);
        }
        return rest;
    };
    // Switching a group off and on moves its ids to the end. For banks, the expected list is the
    // social and services ids followed by the 15 bank ids.
    for (const char *group : {"banks", "social", "services"}) {
        const QString id = QString::fromLatin1(group);
        QTest::newRow(qPrintable(id + " off and on"))
            << QStringList() << QStringList{"g:" + id + ":off", "g:" + id + ":on"}
            << without(id) + groupIds(id);
    }
    // Turning a service off drops it and turning it on appends it, so sber ends after vk and ozon.
    // Turning on an id already present leaves the list unchanged.
    QTest::newRow("service off and on goes last")
        << QStringList{"sber", "vk", "ozon"} << QStringList{"s:sber:off", "s:sber:on"}
        << QStringList{"vk", "ozon", "sber"};
    QTest::newRow("on again keeps its place")
        << QStringList{"sber", "vk"} << QStringList{"s:sber:on"} << QStringList{"sber", "vk"};
    // Switching a group on keeps vk and sber where they are and appends the remaining bank ids.
    // mid(1) relies on sber being the first bank id in the catalogue.
    QTest::newRow("group on keeps present ids in place")
        << QStringList{"vk", "sber"} << QStringList{"g:banks:on"}
        << QStringList{"vk", "sber"} + groupIds(QStringLiteral("banks")).mid(1);
    // Switching the last id off stores an empty list, not an unset key. A reread editor sees it as
    // empty, whereas an unset key loads as all enabled.
    QTest::newRow("last off leaves an empty list")
        << QStringList{"ozon"} << QStringList{"s:ozon:off"} << QStringList();
}

void TestSettingsRules::toggleOrder() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, expected);
    MemoryPreferencesStore store;
    // An empty stored column leaves the key unset, so load() starts from the full default list.
    if (!stored.isEmpty()) {
        Preferences(store).setEnabledServices(stored);
    }
    ExclusionsEditor editor(store);
    editor.load();
    for (const QString &operation : operations) {
        // Each operation splits into kind, id and state. "g" toggles a group; anything else
        // toggles a service.
        const QStringList parts = operation.split(QLatin1Char(':'));
        const bool on = parts[2] == QStringLiteral("on");
        if (parts[0] == QStringLiteral("g")) {
            editor.toggleGroup(parts[1], on);
        } else {
            editor.toggleService(parts[1], on);
        }
    }
    QCOMPARE(editor.enabledServices(), expected);
    // The editor's list, what Preferences reads from the store, and what a fresh editor loads from
    // that store must all show the same order.
    QCOMPARE(Preferences(store).enabledServices(), std::optional<QStringList>(expected));
    // What the connection reads back follows the same order.
    ExclusionsEditor reread(store);
    reread.load();
    QCOMPARE(reread.enabledServices(), expected);
}

void TestSettingsRules::groupSwitchIsOnOnlyWhenEveryServiceIs() {
    MemoryPreferencesStore store;
    ExclusionsEditor editor(store);
    editor.load();
    // One service off turns its group switch off while the other groups stay fully on. Switching
    // the group on restores it, and an unknown group id reads as not fully enabled.
    editor.toggleService(QStringLiteral("cian"), false);
    QVERIFY(!editor.isGroupFullyEnabled(QStringLiteral("services")));
    QVERIFY(editor.isGroupFullyEnabled(QStringLiteral("banks")));
    editor.toggleGroup(QStringLiteral("services"), true);
    QVERIFY(editor.isGroupFullyEnabled(QStringLiteral("services")));
    QVERIFY(!editor.isGroupFullyEnabled(QStringLiteral("unknown")));
}

void TestSettingsRules::storedRepeatsCountOnce() {
    MemoryPreferencesStore store;
    // Load drops repeats and keeps first occurrences. It keeps the unknown "gone", but "gone"
    // counts in no group, so the summary counts two groups.
    Preferences(store).setEnabledServices({"vk", "sber", "vk", "gone"});
    ExclusionsEditor editor(store);
    editor.load();
    QCOMPARE(editor.enabledServices(), (QStringList{"vk", "sber", "gone"}));
    QCOMPARE(editor.summary(), QStringLiteral("2 групп"));
}

void TestSettingsRules::normalizeDomain_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("capitals, spaces, both prefixes, path")
        << QStringLiteral("  HTTPS://WWW.Example.COM/Path?q=1  ") << QStringLiteral("example.com/path?q=1");
    QTest::newRow("plain http") << QStringLiteral("http://site.ru") << QStringLiteral("site.ru");
    QTest::newRow("bare scheme") << QStringLiteral("https://") << QString();
    QTest::newRow("bare scheme and www") << QStringLiteral("http://www.") << QString();
    QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
    QTest::newRow("one www removed") << QStringLiteral("www.www.x.ru") << QStringLiteral("www.x.ru");
    QTest::newRow("scheme not at the start") << QStringLiteral("x.ru/https://y") << QStringLiteral("x.ru/https://y");
    QTest::newRow("other scheme kept") << QStringLiteral("ftp://x.ru") << QStringLiteral("ftp://x.ru");
    QTest::newRow("www before scheme") << QStringLiteral("www.https://x.ru") << QStringLiteral("https://x.ru");
}

void TestSettingsRules::normalizeDomain() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(ExclusionsEditor::normalizeDomain(typed), stored);
}

void TestSettingsRules::addSite() {
    MemoryPreferencesStore store;
    ExclusionsEditor editor(store);
    editor.load();
    // A site that normalises to empty is refused, and nothing is written under the own-exclusions
    // key.
    QVERIFY(!editor.addSite(QStringLiteral("https://"), QStringLiteral("Name")));
    QVERIFY(!store.contains(QString::fromLatin1(Preferences::myExclusionsKey)));

    // A blank name is replaced by the normalised domain, and a given name is trimmed.
    QVERIFY(editor.addSite(QStringLiteral(" HTTP://WWW.Kino.RU/films "), QStringLiteral("  ")));
    QVERIFY(editor.addSite(QStringLiteral("kino.ru/films"), QStringLiteral("  Кино ")));
    QCOMPARE(editor.myEntries().size(), 2); // no duplicate check
    QCOMPARE(editor.myEntries()[0], SettingsMyEntry::site(QStringLiteral("kino.ru/films"),
                                                          QStringLiteral("kino.ru/films")));
    QCOMPARE(editor.myEntries()[1].name(), QStringLiteral("Кино"));
    const Preferences preferences(store);
    QCOMPARE(preferences.myExclusions(),
             (QStringList{R"({"name":"kino.ru/films","domain":"kino.ru/films","type":"domain"})",
                          R"({"name":"Кино","domain":"kino.ru/films","type":"domain"})"}));
    // After the add, the own-list flag is present in the store and true.
    QCOMPARE(store.flag(QString::fromLatin1(Preferences::myListEnabledKey)), std::optional<bool>(true));
    // The connection picks the site up.
    QCOMPARE(ExclusionsService::userDomains(store), (QStringList{"kino.ru/films", "kino.ru/films"}));
}

void TestSettingsRules::addAppOnceAndRemove() {
    MemoryPreferencesStore store;
    ExclusionsEditor editor(store);
    editor.load();
    // The own list is switched off first. The checks below show entries can still be added and
    // removed, and are stored, while it is off.
    editor.setMyListEnabled(false);
    // An app is refused when its package name is already listed. A site with the same text is a
    // different entry type and is accepted.
    QVERIFY(editor.addApp(QStringLiteral("Firefox"), QStringLiteral("firefox.desktop")));
    QVERIFY(!editor.addApp(QStringLiteral("Firefox again"), QStringLiteral("firefox.desktop")));
    QVERIFY(editor.addSite(QStringLiteral("firefox.desktop"), QString())); // a site of that text is fine
    QCOMPARE(editor.appPackageNames(), QStringList{"firefox.desktop"});
    QCOMPARE(Preferences(store).myExclusions().first(),
             QStringLiteral(R"({"name":"Firefox","domain":"firefox.desktop","packageName":"firefox.desktop","type":"app"})"));
    QVERIFY(ExclusionsService::userDomains(store) == QStringList{"firefox.desktop"});

    // Removal writes the list even while the list is switched off.
    QVERIFY(editor.removeEntry(0));
    // An out-of-range index returns false and changes nothing. After index 0 is removed, one
    // stored entry remains and the flag stays stored as off.
    QVERIFY(!editor.removeEntry(5));
    QCOMPARE(Preferences(store).myExclusions().size(), 1);
    QCOMPARE(store.flag(QString::fromLatin1(Preferences::myListEnabledKey)), std::optional<bool>(false));
}

void TestSettingsRules::myListSubtitle_data() {
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QStringList() << QStringLiteral("Пусто");
    // Domain and app entries are counted separately and joined by " · ". An empty list shows
    // "Пусто", and entries of neither type give an empty string.
    QTest::newRow("one site") << QStringList{"domain"} << QStringLiteral("1 сайтов");
    QTest::newRow("apps only") << QStringList{"app", "app"} << QStringLiteral("2 приложений");
    QTest::newRow("both") << QStringList{"domain", "app", "domain"}
                          << QStringLiteral("2 сайтов · 1 приложений");
    QTest::newRow("other type only") << QStringList{"vpn"} << QString();
}

void TestSettingsRules::myListSubtitle() {
    QFETCH(QStringList, types);
    QFETCH(QString, expected);
    QCOMPARE(ExclusionsEditor::myListSubtitle(entriesOf(types)), expected);
}

void TestSettingsRules::entryJson_data() {
    QTest::addColumn<SettingsMyEntry>("entry");
    QTest::addColumn<QString>("text");
    QTest::newRow("site") << SettingsMyEntry::site(QStringLiteral("Кино"), QStringLiteral("kino.ru"))
                          << QStringLiteral(R"({"name":"Кино","domain":"kino.ru","type":"domain"})");
    QTest::newRow("app") << SettingsMyEntry::app(QStringLiteral("A"), QStringLiteral("a.desktop"))
                         << QStringLiteral(R"({"name":"A","domain":"a.desktop","packageName":"a.desktop","type":"app"})");
    // Quotes, backslashes and newlines are written as JSON escapes. Each row is also parsed back
    // through parseExclusion and fromJson, and must give an equal entry.
    QTest::newRow("quotes and control characters")
        << SettingsMyEntry::site(QStringLiteral("a\"b\\c\nd"), QStringLiteral("x"))
        << QStringLiteral(R"({"name":"a\"b\\c\nd","domain":"x","type":"domain"})");
}

void TestSettingsRules::entryJson() {
    QFETCH(SettingsMyEntry, entry);
    QFETCH(QString, text);
    QCOMPARE(entry.toJsonText(), text);
    const std::optional<QVariantMap> json = ExclusionsService::parseExclusion(text);
    QVERIFY(json.has_value());
    QCOMPARE(SettingsMyEntry::fromJson(*json), entry);
}

void TestSettingsRules::entryReadingDefaults() {
    // A map holding only a non-string packageName reads as an empty name and domain, no package
    // name, and the default type "domain".
    const SettingsMyEntry entry = SettingsMyEntry::fromJson(QVariantMap{{"packageName", 5}});
    QCOMPARE(entry.name(), QString());
    QCOMPARE(entry.domain(), QString());
    QVERIFY(!entry.packageName().has_value());
    QCOMPARE(entry.type(), QStringLiteral("domain"));
}

void TestSettingsRules::unreadableStoredEntriesAreSkipped() {
    MemoryPreferencesStore store;
    // Of the four stored strings, the invalid JSON and the JSON array are skipped. An object
    // without a type loads as a site, and one typed app without a name is still kept.
    Preferences(store).setMyExclusions({R"({"name":"a","domain":"a.ru"})", "not json", "[1]",
                                        R"({"domain":"b.ru","type":"app"})"});
    ExclusionsEditor editor(store);
    editor.load();
    QCOMPARE(editor.myEntries().size(), 2);
    QCOMPARE(editor.myEntries()[0], SettingsMyEntry::site(QStringLiteral("a"), QStringLiteral("a.ru")));
    QCOMPARE(editor.myEntries()[1].type(), QStringLiteral("app"));
    QCOMPARE(editor.myEntries()[1].domain(), QStringLiteral("b.ru"));
}

void TestSettingsRules::oauthAddress_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("withLang");
    QTest::addColumn<QString>("expected");
    // The fixed part holds client_id, the percent-encoded redirect URI, response_type and scope,
    // in that order. lang=ru is inserted before state only when withLang is set.
    const QString head = QStringLiteral(
        "https://oauth.example.test/auth?client_id=123456&redirect_uri=https%3A%2F%2Fapi.example.test%3A8443"
        "%2Fauth%2Fcallback&response_type=code&scope=openid%20profile");
    QTest::newRow("settings button") << QStringLiteral("abc_DEF-1.2~") << true
                                     << head + QStringLiteral("&lang=ru&state=abc_DEF-1.2~");
    QTest::newRow("screen") << QStringLiteral("abc") << false << head + QStringLiteral("&state=abc");
    // In state, everything except unreserved characters and !*'() is percent-encoded, and
    // non-ASCII characters become their UTF-8 bytes, as ж becomes %D0%B6.
    QTest::newRow("reserved characters")
        << QStringLiteral("a b&c=d/e?f#g+h%i!*'()ж") << false
        << head + QStringLiteral("&state=a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh%25i!*'()%D0%B6");
}

void TestSettingsRules::oauthAddress() {
    QFETCH(QString, token);
    QFETCH(bool, withLang);
    QFETCH(QString, expected);
    const TelegramOAuth oauth(QStringLiteral("123456"), QStringLiteral("https://oauth.example.test/auth"),
                              QStringLiteral("https://api.example.test:8443/auth/callback"));
    QCOMPARE(oauth.address(token, withLang), expected);
    // The browser gets the same bytes, and the page reads the token back unchanged.
    const QUrl url(expected);
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), token);
}

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "test_settings_rules.moc"
