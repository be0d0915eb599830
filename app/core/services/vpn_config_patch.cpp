#include "core/services/vpn_notifier.h"

// The patch sees every configuration the backend sends; kept apart so it is built and fuzzed on
// its own.
namespace velmoran {
namespace {

QVariantMap withoutMember(const QVariant &object, const QString &key) {
    QVariantMap copy = object.toMap();
    copy.remove(key);
    return copy;
}

} // namespace

QVariantMap VpnNotifier::patchConfigForPlatform(QVariantMap config) {
    const QString log = QStringLiteral("log");
    const QString inbounds = QStringLiteral("inbounds");
    if (config.value(log).typeId() == QMetaType::QVariantMap) {
        config.insert(log, withoutMember(config.value(log), QStringLiteral("output")));
    }
    if (config.value(inbounds).typeId() == QMetaType::QVariantList) {
        QVariantList patched;
        for (const QVariant &inbound : config.value(inbounds).toList()) {
            patched.append(inbound.typeId() == QMetaType::QVariantMap
                               ? QVariant(withoutMember(inbound, QStringLiteral("exclude_package")))
                               : inbound);
        }
        config.insert(inbounds, patched);
    }
    return config;
}

} // namespace velmoran
