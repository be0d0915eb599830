/*
 * Maps typed preference getters and setters onto string keys in a PreferencesStore, supplying
 * defaults where a flag or list is absent. Setters other than setDeviceId discard the store's
 * success result. The last connected server is stored as JSON text and read back as a map, and
 * subscription warnings use one flag key per day count.
 */
#include "core/storage/preferences.h"

#include "core/api/json_body.h"
#include "core/models/server.h"
#include "core/utils/json_decoder.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmoran {
namespace {

// Builds a QString key from a narrow constant by Latin-1 decoding.
QString key(const char *name) {
    return QString::fromLatin1(name);
}

// Absent text becomes JSON null, so the member is still written.
QJsonValue optionalText(const std::optional<QString> &value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

std::optional<QString> Preferences::deviceId() const {
    return m_store.text(key(deviceIdKey));
}

bool Preferences::setDeviceId(const QString &id) {
    return m_store.setText(key(deviceIdKey), id);
}

bool Preferences::killSwitch() const {
    return m_store.flag(key(killSwitchKey)).value_or(false);
}

void Preferences::setKillSwitch(bool on) {
    m_store.setFlag(key(killSwitchKey), on);
}

// Unlike killSwitch, auto mode counts as on when it was never set.
bool Preferences::autoMode() const {
    return m_store.flag(key(autoModeKey)).value_or(true);
}

void Preferences::setAutoMode(bool on) {
    m_store.setFlag(key(autoModeKey), on);
}

std::optional<QString> Preferences::preferredServerId() const {
    return m_store.text(key(preferredServerIdKey));
}

void Preferences::setPreferredServerId(const QString &id) {
    m_store.setText(key(preferredServerIdKey), id);
}

void Preferences::removePreferredServerId() {
    m_store.remove(key(preferredServerIdKey));
}

std::optional<QVariantMap> Preferences::lastConnectedServer() const {
    const std::optional<QString> text = m_store.text(key(lastConnectedServerKey));
    if (!text) {
        return std::nullopt;
    }
    // Unparsable text or a top-level value that is not an object yields nullopt, just as a missing
    // key does, so callers cannot tell these cases apart.
    const Result<QVariant> decoded = JsonDecoder::decode(text->toUtf8());
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return decoded->toMap();
}

// The members in their documented order, which a sorted QJsonObject would not keep.
void Preferences::setLastConnectedServer(const Server &server) {
    JsonBody object;
    object.add(QStringLiteral("id"), server.id())
        .add(QStringLiteral("name"), server.name())
        .add(QStringLiteral("country"), server.country())
        .add(QStringLiteral("countryCode"), server.countryCode())
        .add(QStringLiteral("city"), server.city())
        .add(QStringLiteral("ip"), optionalText(server.ip()))
        .add(QStringLiteral("port"), server.port() ? QJsonValue(qint64(*server.port()))
                                                   : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("protocol"), optionalText(server.protocol()));
    // Stored as UTF-8 JSON text; lastConnectedServer returns it as a plain map and leaves building
    // a Server to callers.
    m_store.setText(key(lastConnectedServerKey), QString::fromUtf8(object.toJson()));
}

std::optional<QString> Preferences::vpnCrashLog() const {
    return m_store.text(key(vpnCrashLogKey));
}

// Overwrites any earlier entry, so only one crash log is kept.
void Preferences::setVpnCrashLog(const QString &entry) {
    m_store.setText(key(vpnCrashLogKey), entry);
}

void Preferences::removeVpnCrashLog() {
    m_store.remove(key(vpnCrashLogKey));
}

// Returns nullopt when the list was never set, so callers can tell an unset list from an empty
// one.
std::optional<QStringList> Preferences::enabledServices() const {
    return m_store.textList(key(enabledServicesKey));
}

void Preferences::setEnabledServices(const QStringList &ids) {
    m_store.setTextList(key(enabledServicesKey), ids);
}

bool Preferences::myListEnabled() const {
    return m_store.flag(key(myListEnabledKey)).value_or(true);
}

void Preferences::setMyListEnabled(bool on) {
    m_store.setFlag(key(myListEnabledKey), on);
}

// Here an unset list and an empty one both read as empty.
QStringList Preferences::myExclusions() const {
    return m_store.textList(key(myExclusionsKey)).value_or(QStringList());
}

void Preferences::setMyExclusions(const QStringList &entries) {
    m_store.setTextList(key(myExclusionsKey), entries);
}

bool Preferences::freeTrialDialogShown() const {
    return m_store.flag(key(freeTrialDialogShownKey)).value_or(false);
}

void Preferences::setFreeTrialDialogShown(bool shown) {
    m_store.setFlag(key(freeTrialDialogShownKey), shown);
}

// One flag per threshold: daysLeft 3 gives the key sub_warning_shown_3d.
QString Preferences::subWarningShownKey(int daysLeft) {
    return QStringLiteral("sub_warning_shown_%1d").arg(daysLeft);
}

bool Preferences::subWarningShown(int daysLeft) const {
    return m_store.flag(subWarningShownKey(daysLeft)).value_or(false);
}

void Preferences::setSubWarningShown(int daysLeft, bool shown) {
    m_store.setFlag(subWarningShownKey(daysLeft), shown);
}

// Left optional, so an unset login flag reads as nullopt rather than false.
std::optional<bool> Preferences::isLoggedIn() const {
    return m_store.flag(key(isLoggedInKey));
}

void Preferences::setIsLoggedIn(bool loggedIn) {
    m_store.setFlag(key(isLoggedInKey), loggedIn);
}

// Clears the entry under the legacy config-cache key; this class offers no reader for it.
void Preferences::removeLegacyConfigCache() {
    m_store.remove(key(legacyConfigCacheKey));
}

} // namespace velmoran
