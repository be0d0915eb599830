// The tunnel configuration from the backend, patched and written for the extension: any JSON
// object in, text out that decodes to the same object less "log.output" and each inbound's
// "exclude_package", every other member kept as it was.
#include "fuzz_check.h"
#include "json_tree.h"

#include "core/services/json_writer.h"
#include "core/services/vpn_notifier.h"
#include "core/utils/json_decoder.h"

using namespace velmoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto decoded = JsonDecoder::decode(fuzz::bytes(data, size));
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap) {
        return 0;
    }
    const QVariantMap config = decoded->toMap();
    const QString text = JsonWriter::write(VpnNotifier::patchConfigForPlatform(config));
    const auto written = JsonDecoder::decode(text.toUtf8());
    FUZZ_CHECK(written.ok(), "the patched configuration does not decode");
    FUZZ_CHECK(written->typeId() == QMetaType::QVariantMap, "the patched configuration is no object");

    // What the patch must leave: the input with exactly the two members taken out.
    QVariantMap expected = config;
    const QVariant log = expected.value(QStringLiteral("log"));
    if (log.typeId() == QMetaType::QVariantMap) {
        QVariantMap trimmed = log.toMap();
        trimmed.remove(QStringLiteral("output"));
        expected.insert(QStringLiteral("log"), trimmed);
    }
    const QVariant inbounds = expected.value(QStringLiteral("inbounds"));
    if (inbounds.typeId() == QMetaType::QVariantList) {
        QVariantList trimmed;
        for (const QVariant &inbound : inbounds.toList()) {
            QVariant kept = inbound;
            if (inbound.typeId() == QMetaType::QVariantMap) {
                QVariantMap map = inbound.toMap();
                map.remove(QStringLiteral("exclude_package"));
                kept = map;
            }
            trimmed.append(kept);
        }
        expected.insert(QStringLiteral("inbounds"), trimmed);
    }
    FUZZ_CHECK(fuzz::sameTree(*written, expected), "the patch changed more than the two members");
    return 0;
}
