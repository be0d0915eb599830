/*
 * Builds, prepares and round-trips one tunnel configuration. `create` gives it a fresh identifier.
 * `prepareForStart` overwrites the fields that each start sets, and `toJson` and `fromJson`
 * convert it to and from a JSON object with the same keys.
 */
#include "tunnel/tunnel_configuration.h"

#include <QUuid>

namespace velmoran {

TunnelConfiguration TunnelConfiguration::create() {
    TunnelConfiguration configuration;
    // A random UUID written without braces.
    configuration.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return configuration;
}

void TunnelConfiguration::prepareForStart(const QString &serverIp) {
    providerBundleIdentifier = QString::fromLatin1(extensionBundleIdentifier);
    // An empty address is replaced by the placeholder "VPN".
    serverAddress = serverIp.isEmpty() ? QStringLiteral("VPN") : serverIp;
    // The provider configuration is emptied on every start.
    providerConfiguration = {};
    localizedDescription = QString::fromUtf8(description);
    enabled = true;
}

QJsonObject TunnelConfiguration::toJson() const {
    return {
        {QStringLiteral("identifier"), identifier},
        {QStringLiteral("providerBundleIdentifier"), providerBundleIdentifier},
        {QStringLiteral("serverAddress"), serverAddress},
        {QStringLiteral("providerConfiguration"), QJsonObject::fromVariantMap(providerConfiguration)},
        {QStringLiteral("localizedDescription"), localizedDescription},
        {QStringLiteral("enabled"), enabled},
    };
}

std::optional<TunnelConfiguration> TunnelConfiguration::fromJson(const QJsonObject &object) {
    TunnelConfiguration configuration;
    configuration.identifier = object.value(QStringLiteral("identifier")).toString();
    // An identifier that is missing, or not a string, rejects the whole object.
    if (configuration.identifier.isEmpty()) {
        return std::nullopt;
    }
    configuration.providerBundleIdentifier =
        object.value(QStringLiteral("providerBundleIdentifier")).toString();
    configuration.serverAddress = object.value(QStringLiteral("serverAddress")).toString();
    configuration.providerConfiguration =
        object.value(QStringLiteral("providerConfiguration")).toObject().toVariantMap();
    configuration.localizedDescription =
        object.value(QStringLiteral("localizedDescription")).toString();
    // Keys that are missing or of the wrong type leave empty strings, an empty map, and `enabled`
    // false.
    configuration.enabled = object.value(QStringLiteral("enabled")).toBool();
    return configuration;
}

} // namespace velmoran
