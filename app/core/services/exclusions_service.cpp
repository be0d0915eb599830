/*
 * Turns the stored exclusion settings into one list of domains. serviceTable is a fixed map from
 * service id to domains, and serviceDomains looks one id up in it. getExcludedDomains reads the
 * enabled service ids and expands each into its domains. When the user's own list is switched on,
 * it then appends the domains that userDomains pulls from the stored JSON entries. OrderedSet
 * removes duplicates at both stages while keeping first-seen order, so a domain keeps the position
 * of its earliest source.
 */
#include "core/services/exclusions_service.h"

#include "core/storage/preferences.h"
#include "core/utils/json_decoder.h"

#include <QSet>

namespace velmoran {
namespace {

// Keeps the first occurrence of each text, in insertion order.
class OrderedSet final {
public:
    // The first occurrence wins and a later duplicate is dropped without moving the earlier one:
    // add("a"), add("b"), add("a") leaves [a, b]. Matching is exact QString equality, so texts
    // that differ only in case stay distinct.
    void add(const QString &text) {
        if (!m_seen.contains(text)) {
            m_seen.insert(text);
            m_items.append(text);
        }
    }
    void addAll(const QStringList &texts) {
        for (const QString &text : texts) {
            add(text);
        }
    }
    [[nodiscard]] const QStringList &items() const noexcept { return m_items; }

private:
    // m_seen answers membership quickly and m_items keeps the order. add keeps both holding the
    // same texts.
    QSet<QString> m_seen;
    QStringList m_items;
};

} // namespace

// A function-local static, built on the first call and kept for the life of the program, so the
// returned reference never dangles.
const QList<std::pair<QString, QStringList>> &ExclusionsService::serviceTable() {
    static const QList<std::pair<QString, QStringList>> table{
        // Banks, payments and state services.
        {QStringLiteral("sber"), {QStringLiteral("sberbank.ru"), QStringLiteral("sberbank.com"),
                                  QStringLiteral("sber.ru")}},
        {QStringLiteral("tbank"), {QStringLiteral("tbank.ru"), QStringLiteral("tinkoff.ru")}},
        {QStringLiteral("vtb"), {QStringLiteral("vtb.ru")}},
        {QStringLiteral("alfa"), {QStringLiteral("alfabank.ru")}},
        {QStringLiteral("raiffeisen"), {QStringLiteral("raiffeisen.ru")}},
        {QStringLiteral("gazprom"), {QStringLiteral("gazprombank.ru")}},
        {QStringLiteral("sovcom"), {QStringLiteral("sovcombank.ru")}},
        {QStringLiteral("rosbank"), {QStringLiteral("rosbank.ru")}},
        {QStringLiteral("otkrytie"), {QStringLiteral("open.ru")}},
        {QStringLiteral("mtsbank"), {QStringLiteral("mtsbank.ru")}},
        {QStringLiteral("pochta"), {QStringLiteral("pochta.ru")}},
        {QStringLiteral("sbp"), {QStringLiteral("sbp.nspk.ru"), QStringLiteral("qr.nspk.ru")}},
        {QStringLiteral("gosuslugi"),
         {QStringLiteral("gosuslugi.ru"), QStringLiteral("esia.gosuslugi.ru")}},
        {QStringLiteral("nalog"), {QStringLiteral("nalog.gov.ru"), QStringLiteral("nalog.ru")}},
        // Social networks, video and music.
        {QStringLiteral("vk"),
         {QStringLiteral("vk.com"), QStringLiteral("vk.ru"), QStringLiteral("userapi.com")}},
        {QStringLiteral("ok"), {QStringLiteral("ok.ru")}},
        {QStringLiteral("mailru"), {QStringLiteral("mail.ru"), QStringLiteral("imgsmail.ru")}},
        {QStringLiteral("rutube"), {QStringLiteral("rutube.ru")}},
        {QStringLiteral("kinopoisk"), {QStringLiteral("kinopoisk.ru")}},
        {QStringLiteral("ivi"), {QStringLiteral("ivi.ru")}},
        {QStringLiteral("okko"), {QStringLiteral("okko.tv")}},
        {QStringLiteral("premier"), {QStringLiteral("premier.one")}},
        {QStringLiteral("start"), {QStringLiteral("start.ru")}},
        {QStringLiteral("wink"), {QStringLiteral("wink.ru")}},
        {QStringLiteral("yamus"), {QStringLiteral("music.yandex.ru")}},
        {QStringLiteral("sberzvuk"), {QStringLiteral("zvuk.com")}},
        {QStringLiteral("vkmusic"), {QStringLiteral("music.vk.com"), QStringLiteral("boom.ru")}},
        {QStringLiteral("cbr"), {QStringLiteral("cbr.ru")}},
        // Yandex, marketplaces, delivery and classifieds.
        {QStringLiteral("yandex"),
         {QStringLiteral("yandex.ru"), QStringLiteral("ya.ru"), QStringLiteral("yandex.net")}},
        {QStringLiteral("yafood"), {QStringLiteral("eda.yandex.ru")}},
        {QStringLiteral("yataxi"), {QStringLiteral("taxi.yandex.ru"), QStringLiteral("go.yandex")}},
        {QStringLiteral("yamarket"), {QStringLiteral("market.yandex.ru"), QStringLiteral("beru.ru")}},
        {QStringLiteral("lavka"), {QStringLiteral("lavka.yandex.ru")}},
        {QStringLiteral("sbermarket"), {QStringLiteral("sbermarket.ru")}},
        {QStringLiteral("samokat"), {QStringLiteral("samokat.ru")}},
        {QStringLiteral("delivery"),
         {QStringLiteral("delivery-club.ru"), QStringLiteral("market-delivery.yandex.ru")}},
        {QStringLiteral("ozon"), {QStringLiteral("ozon.ru")}},
        {QStringLiteral("wb"), {QStringLiteral("wildberries.ru"), QStringLiteral("wb.ru")}},
        {QStringLiteral("avito"), {QStringLiteral("avito.ru")}},
        {QStringLiteral("hh"), {QStringLiteral("hh.ru"), QStringLiteral("headhunter.ru")}},
        {QStringLiteral("2gis"), {QStringLiteral("2gis.ru"), QStringLiteral("2gis.com")}},
        {QStringLiteral("cian"), {QStringLiteral("cian.ru")}},
    };
    return table;
}

// A linear scan where the first entry with an equal id wins, compared case-sensitively. An enabled
// id that the table does not hold adds nothing.
QStringList ExclusionsService::serviceDomains(const QString &id) {
    for (const auto &[serviceId, domains] : serviceTable()) {
        if (serviceId == id) {
            return domains;
        }
    }
    return {};
}

QStringList ExclusionsService::getExcludedDomains() const {
    // The view is built on each call, so settings changed since the last call are seen.
    const Preferences preferences(m_preferences);
    OrderedSet domains;
    OrderedSet services;
    // Service ids are deduplicated first, so an id stored twice is expanded once. A missing
    // setting counts as no services.
    services.addAll(preferences.enabledServices().value_or(QStringList()));
    for (const QString &id : services.items()) {
        // One set is shared by all services and the user list. A user domain that a service
        // already gave stays at the service's position and is not repeated.
        domains.addAll(serviceDomains(id));
    }
    // When the switch is off, the user's entries are only skipped, not removed from storage.
    if (preferences.myListEnabled()) {
        domains.addAll(userDomains(m_preferences));
    }
    return domains.items();
}

// Static, so it needs only a store and no service instance.
QStringList ExclusionsService::userDomains(const PreferencesStore &preferences) {
    // Preferences only reads here; the view takes a mutable store for its writers.
    const Preferences view(const_cast<PreferencesStore &>(preferences));
    QStringList domains;
    // Entries come back in stored order with duplicates kept; getExcludedDomains removes them.
    for (const QString &text : view.myExclusions()) {
        const std::optional<QVariantMap> entry = parseExclusion(text);
        // Text that is not a JSON object is skipped without error.
        if (!entry) {
            continue;
        }
        const QVariant type = entry->value(QStringLiteral("type"));
        // A missing or null "type" counts as a domain entry, so {"domain":"a.ru"} qualifies. Any
        // other string, or a non-string type such as 5, leaves the entry out:
        // {"type":"ip","domain":"x"} is dropped.
        const bool isDomain = !type.isValid() || type.typeId() == QMetaType::Nullptr ||
                              (type.typeId() == QMetaType::QString &&
                               type.toString() == QStringLiteral("domain"));
        const QVariant domain = entry->value(QStringLiteral("domain"));
        // The domain must itself be a non-empty string and is never converted, so {"domain":5} and
        // {"domain":""} are dropped.
        if (isDomain && domain.typeId() == QMetaType::QString && !domain.toString().isEmpty()) {
            domains.append(domain.toString());
        }
    }
    return domains;
}

std::optional<QVariantMap> ExclusionsService::parseExclusion(const QString &text) {
    // Any valid JSON that is not an object, such as an array, a string or a number, is rejected on
    // the next line.
    const Result<QVariant> decoded = JsonDecoder::decode(text.toUtf8());
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return decoded->toMap();
}

} // namespace velmoran
