/*
 * Turns a backend configuration answer into the start options the host receives. It decodes the
 * JSON, takes data.config as a map, runs it through the app's platform patch and writes it back to
 * text. It then pairs that text with data.serverInfo.ip, and a decode failure or a config that is
 * not an object yields empty bytes.
 */
#include "client_start_options.h"

#include "core/services/json_writer.h"
#include "core/services/vpn_notifier.h"
#include "core/utils/json_decoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace velmoran::tests {

QByteArray ClientStartOptions::fromConfigAnswer(const QByteArray &answer)
{
    const auto decoded = JsonDecoder::decode(answer);
    if (!decoded.ok())
        return {};
    const QVariantMap data = decoded.value().toMap().value(QStringLiteral("data")).toMap();
    const QVariant config = data.value(QStringLiteral("config"));
    if (config.typeId() != QMetaType::QVariantMap)
        return {};
    // The config goes out as a JSON string value, not a nested object; a missing serverInfo gives
    // serverIp "", since an invalid QVariant converts to an empty string.
    const QString text = JsonWriter::write(VpnNotifier::patchConfigForPlatform(config.toMap()));
    const QString serverIp =
        data.value(QStringLiteral("serverInfo")).toMap().value(QStringLiteral("ip")).toString();
    return QJsonDocument(QJsonObject{{QStringLiteral("config"), text},
                                     {QStringLiteral("serverIp"), serverIp}})
        .toJson(QJsonDocument::Compact);
}

} // namespace velmoran::tests
