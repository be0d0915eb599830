#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmoran {

// One saved tunnel configuration, as the system settings would keep it.
struct TunnelConfiguration final {
    static constexpr const char *extensionBundleIdentifier = "com.velmoran.velmoran.PacketTunnel";
    static constexpr const char *description = "Velmoran VPN";

    QString identifier;
    QString providerBundleIdentifier;
    QString serverAddress;
    QVariantMap providerConfiguration;
    QString localizedDescription;
    bool enabled = false;

    // A new configuration with a fresh identifier and nothing else set.
    [[nodiscard]] static TunnelConfiguration create();
    // What every start writes: the extension, the server ("VPN" when none), enabled.
    void prepareForStart(const QString &serverIp);

    [[nodiscard]] QJsonObject toJson() const;
    // Nothing when the object has no identifier.
    [[nodiscard]] static std::optional<TunnelConfiguration> fromJson(const QJsonObject &object);
};

} // namespace velmoran
