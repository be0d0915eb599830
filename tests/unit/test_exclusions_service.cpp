/*
 * Checks ExclusionsService's built-in table of services and their domains. It also checks how
 * getExcludedDomains merges the domains of enabled services with the user's own list, both read
 * from Preferences. Each row writes its settings through Preferences into an in-memory store, and
 * a fresh ExclusionsService then reads that same store. The entry helper builds the JSON text that
 * the own list holds.
 */
#include "core/services/exclusions_service.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/preferences.h"

#include <QSet>
#include <QtTest>

using namespace velmoran;

namespace {

// Builds one own-list entry as JSON text with a fixed name. The type field is added only when
// given, so rows can cover entries with and without it. The domain is inserted without escaping.
QString entry(const QString &domain, const QString &type = {}) {
    QString json = QStringLiteral(R"({"name":"n","domain":"%1")").arg(domain);
    if (!type.isEmpty()) {
        json += QStringLiteral(R"(,"type":"%1")").arg(type);
    }
    return json + QLatin1Char('}');
}

} // namespace

class TestExclusionsService final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Expected counts are kept per service id. Their sum is 60, and the set of all domains also
    // holds 60, so no domain appears in two services or twice in one.
    void tableHoldsEveryServiceWithItsDomainCount() {
        const QList<std::pair<QString, int>> expected{
            {"sber", 3}, {"tbank", 2}, {"vtb", 1}, {"alfa", 1}, {"raiffeisen", 1},
            {"gazprom", 1}, {"sovcom", 1}, {"rosbank", 1}, {"otkrytie", 1}, {"mtsbank", 1},
            {"pochta", 1}, {"sbp", 2}, {"gosuslugi", 2}, {"nalog", 2}, {"vk", 3}, {"ok", 1},
            {"mailru", 2}, {"rutube", 1}, {"kinopoisk", 1}, {"ivi", 1}, {"okko", 1},
            {"premier", 1}, {"start", 1}, {"wink", 1}, {"yamus", 1}, {"sberzvuk", 1},
            {"vkmusic", 2}, {"cbr", 1}, {"yandex", 3}, {"yafood", 1}, {"yataxi", 2},
            {"yamarket", 2}, {"lavka", 1}, {"sbermarket", 1}, {"samokat", 1}, {"delivery", 2},
            {"ozon", 1}, {"wb", 2}, {"avito", 1}, {"hh", 2}, {"2gis", 2}, {"cian", 1}};
        const auto &table = ExclusionsService::serviceTable();
        QCOMPARE(table.size(), 42);
        QSet<QString> ids;
        QSet<QString> domains;
        int total = 0;
        for (const auto &[id, count] : expected) {
            const QStringList list = ExclusionsService::serviceDomains(id);
            QVERIFY2(list.size() == count, qPrintable(id));
            ids.insert(id);
            for (const QString &domain : list) {
                // Host names only: no scheme, path or blank.
                QVERIFY2(domain.contains('.') && !domain.contains('/') && !domain.contains(' '),
                         qPrintable(domain));
                domains.insert(domain);
            }
            total += count;
        }
        QCOMPARE(ids.size(), 42);
        QCOMPARE(total, 60);
        QCOMPARE(domains.size(), 60);
        // An unknown id gives an empty list rather than an error.
        QVERIFY(ExclusionsService::serviceDomains("unknown").isEmpty());
    }

    // The services and myListEnabled columns hold an invalid QVariant when that setting is never
    // stored.
    void excludedDomains_data() {
        QTest::addColumn<QVariant>("services"); // QStringList, or invalid for absent
        QTest::addColumn<QVariant>("myListEnabled");
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("expected");

        const QStringList sber = ExclusionsService::serviceDomains("sber");
        const QStringList vk = ExclusionsService::serviceDomains("vk");
        // A repeated id adds its domains only once. With the own list off, the user's entries are
        // ignored.
        QTest::newRow("repeated id, own list off")
            << QVariant(QStringList{"sber", "vk", "sber"}) << QVariant(false)
            << QStringList{entry("mine.example")} << sber + vk;
        // An own entry equal to a service domain is dropped as a duplicate, so that domain keeps
        // its place among the service's domains.
        QTest::newRow("service domain typed again keeps its first place")
            << QVariant(QStringList{"vk"}) << QVariant(true)
            << QStringList{entry("own.example"), entry(vk.at(1))} << vk + QStringList{"own.example"};
        // When neither setting is stored, the own list is still used.
        QTest::newRow("own list flag never stored") << QVariant() << QVariant()
                                                    << QStringList{entry("a.example")}
                                                    << QStringList{"a.example"};
        // Entries of type "app", invalid JSON, a JSON array, a domain that is not text and empty
        // domains are all skipped. The type "domain" counts the same as no type, and the repeated
        // b.example appears once.
        QTest::newRow("app entries, bad JSON and empty domains left out")
            << QVariant(QStringList{}) << QVariant(true)
            << QStringList{entry("app.example", "app"), "{not json", entry(""), "[1,2]",
                           entry("b.example", "domain"), R"({"domain":5})", entry("b.example")}
            << QStringList{"b.example"};
        QTest::newRow("unknown id ignored") << QVariant(QStringList{"nosuch", "ozon"})
                                            << QVariant(false) << QStringList{}
                                            << ExclusionsService::serviceDomains("ozon");
    }

    void excludedDomains() {
        QFETCH(QVariant, services);
        QFETCH(QVariant, myListEnabled);
        QFETCH(QStringList, mine);
        QFETCH(QStringList, expected);
        // Each row uses a fresh in-memory store, so settings left unset stay absent instead of
        // carrying over from the previous row.
        MemoryPreferencesStore store;
        Preferences preferences(store);
        if (services.isValid()) {
            preferences.setEnabledServices(services.toStringList());
        }
        if (myListEnabled.isValid()) {
            preferences.setMyListEnabled(myListEnabled.toBool());
        }
        preferences.setMyExclusions(mine);
        QCOMPARE(ExclusionsService(store).getExcludedDomains(), expected);
    }

    void parseExclusion() {
        QCOMPARE(ExclusionsService::parseExclusion(entry("x.example"))->value("domain").toString(),
                 QStringLiteral("x.example"));
        // An empty result comes back both for invalid JSON and for JSON that is not an object.
        QVERIFY(!ExclusionsService::parseExclusion("{oops"));
        QVERIFY(!ExclusionsService::parseExclusion("\"text\""));
    }
};

QTEST_GUILESS_MAIN(TestExclusionsService)
#include "test_exclusions_service.moc"
