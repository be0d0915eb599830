/*
 * Parses the engine's JSON configuration, finds the first inbound whose type is "tun", and records
 * its interface name and auto_route flag. When that name is missing or empty, the default name is
 * inserted and the whole document is re-serialized in compact form; otherwise the text is kept
 * unchanged. Every failure returns an object that carries only an error message.
 */
#include "tunnel_configuration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <net/if.h>

namespace velmoran {

namespace {

const QString kInterfaceKey = QStringLiteral("interface_name");

} // namespace

TunnelConfiguration TunnelConfiguration::failure(std::string error) {
    TunnelConfiguration configuration;
    configuration.m_error = std::move(error);
    return configuration;
}

// The kernel's own rule for device names; anything else would never appear, and the tunnel would
// wait for it forever.
bool TunnelConfiguration::validInterfaceName(const std::string &name) {
    // IFNAMSIZ counts the terminating null, so at most IFNAMSIZ - 1 characters fit: with the usual
    // 16, a 15-character name passes and a 16-character one fails.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        // Slash, colon, space, every control character and DEL are refused.
        if (c == '/' || c == ':' || static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
            return false;
        }
    }
    return true;
}

TunnelConfiguration TunnelConfiguration::parse(const QByteArray &text) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // Malformed JSON gives a null document, so this one check also covers parse errors; parseError
    // is not read afterwards.
    if (!document.isObject()) {
        return failure("the configuration is not a JSON object");
    }
    QJsonObject root = document.object();
    QJsonArray inbounds = root.value(QStringLiteral("inbounds")).toArray();
    for (qsizetype i = 0; i < inbounds.size(); ++i) {
        QJsonObject inbound = inbounds.at(i).toObject();
        if (inbound.value(QStringLiteral("type")).toString() != QStringLiteral("tun")) {
            continue;
        }
        // Only the first tun inbound is used; later ones are neither read nor checked.
        TunnelConfiguration configuration;
        configuration.m_text = text;
        const QJsonValue name = inbound.value(kInterfaceKey);
        if (name.isUndefined() || name.toString().isEmpty()) {
            inbound.insert(kInterfaceKey, QString::fromLatin1(kDefaultInterface));
            // QJsonArray and QJsonObject hold copies, so the edited inbound must be written back
            // into the array and the array back into root before the document is serialized.
            inbounds.replace(i, inbound);
            root.insert(QStringLiteral("inbounds"), inbounds);
            configuration.m_text = QJsonDocument(root).toJson(QJsonDocument::Compact);
            configuration.m_interfaceAdded = true;
        } else if (!name.isString()) {
            return failure("the tun inbound's interface_name is not text");
        }
        // The name is read back from inbound, so an inserted default and a given name go through
        // the same validation.
        configuration.m_interfaceName = inbound.value(kInterfaceKey).toString().toStdString();
        configuration.m_autoRoute = inbound.value(QStringLiteral("auto_route")).toBool();
        if (!validInterfaceName(configuration.m_interfaceName)) {
            return failure("the tun inbound's interface_name is not a valid interface name");
        }
        return configuration;
    }
    // Also reached when "inbounds" is missing or is not an array, since toArray() then gives an
    // empty array.
    return failure("the configuration has no tun inbound, so it would tunnel nothing");
}

} // namespace velmoran
