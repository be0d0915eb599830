/*
 * Builds the exclusions editor's preset catalogue once, from a table of service ids, labels and
 * how many domains to show per service. makeGroup turns each table row into a SettingsServiceItem.
 * Its domains are the first entries of ExclusionsService::serviceDomains for the same id, so the
 * editor shows a prefix of the connection's list. groups() keeps the result in a function-local
 * static. allServiceIds and group walk that same list, so their order and the pointers they return
 * follow it.
 */
#include "settings_presets.h"

#include "core/services/exclusions_service.h"

namespace velmoran {
namespace {

struct ServiceEntry {
    const char *id;
    const char *label;
    // How many of the service's domains the editor lists. mid(0, n) returns fewer when the list is
    // shorter, so a cap of 2 on a one-domain list yields that one domain.
    int shownDomains;
};

SettingsPresetGroup makeGroup(const char *id, const char *label, const char *icon,
                              std::initializer_list<ServiceEntry> services) {
    SettingsPresetGroup group{QString::fromUtf8(id), QString::fromUtf8(label),
                              QString::fromUtf8(icon), {}};
    for (const ServiceEntry &entry : services) {
        const QString serviceId = QString::fromUtf8(entry.id);
        group.services.append({serviceId, QString::fromUtf8(entry.label),
                               ExclusionsService::serviceDomains(serviceId).mid(0, entry.shownDomains)});
    }
    return group;
}

} // namespace

// Built on the first call (the language runs this initialisation once, even under concurrent
// calls) and kept until exit, so the returned reference and the pointers from group() stay valid.
// The three groups hold 15, 13 and 14 services.
const QList<SettingsPresetGroup> &SettingsPresets::groups() {
    // Icons: account_balance, play_circle and miscellaneous_services of the Material font.
    static const QList<SettingsPresetGroup> catalogue{
        makeGroup("banks", "Банки и финансы", "\uE84F",
                  {{"sber", "Сбербанк", 2},
                   {"tbank", "Т-Банк", 2},
                   {"vtb", "ВТБ", 1},
                   {"alfa", "Альфа-Банк", 1},
                   {"raiffeisen", "Райффайзен", 1},
                   {"gazprom", "Газпромбанк", 1},
                   {"sovcom", "Совкомбанк", 1},
                   {"rosbank", "Росбанк", 1},
                   {"otkrytie", "Открытие", 1},
                   {"mtsbank", "МТС Банк", 1},
                   {"pochta", "Почта Банк", 1},
                   {"sbp", "СБП", 2},
                   {"gosuslugi", "Госуслуги", 1},
                   {"nalog", "Налоговая (ФНС)", 1},
                   {"cbr", "Банк России", 1}}),
        makeGroup("social", "Соцсети и стриминги", "\uE1C4",
                  {{"vk", "ВКонтакте", 2},
                   {"ok", "Одноклассники", 1},
                   {"mailru", "Mail.ru", 1},
                   {"rutube", "Rutube", 1},
                   {"kinopoisk", "Кинопоиск", 1},
                   {"ivi", "IVI", 1},
                   {"okko", "Okko", 1},
                   {"premier", "Premier", 1},
                   {"start", "Start", 1},
                   {"wink", "Wink", 1},
                   {"yamus", "Яндекс Музыка", 1},
                   {"sberzvuk", "СберЗвук", 1},
                   {"vkmusic", "VK Музыка", 1}}),
        makeGroup("services", "Сервисы", "\uEA72",
                  {{"yandex", "Яндекс", 2},
                   {"yafood", "Яндекс Еда", 1},
                   {"yataxi", "Яндекс Такси", 1},
                   {"yamarket", "Яндекс Маркет", 1},
                   {"lavka", "Яндекс Лавка", 1},
                   {"sbermarket", "СберМаркет", 1},
                   {"samokat", "Самокат", 1},
                   {"delivery", "Delivery Club", 1},
                   {"ozon", "Ozon", 1},
                   {"wb", "Wildberries", 2},
                   {"avito", "Авито", 1},
                   {"hh", "HeadHunter", 1},
                   {"2gis", "2ГИС", 1},
                   {"cian", "Циан", 1}}),
    };
    return catalogue;
}

QStringList SettingsPresets::allServiceIds() {
    QStringList ids;
    for (const SettingsPresetGroup &group : groups()) {
        for (const SettingsServiceItem &service : group.services) {
            ids.append(service.id);
        }
    }
    return ids;
}

// Linear search over the groups. The pointer points into the static catalogue and needs no
// freeing.
const SettingsPresetGroup *SettingsPresets::group(const QString &id) {
    for (const SettingsPresetGroup &group : groups()) {
        if (group.id == id) {
            return &group;
        }
    }
    return nullptr;
}

} // namespace velmoran
