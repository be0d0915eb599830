/*
 * Keeps every saved tunnel configuration in one JSON file shaped as an object whose "managers"
 * array holds one entry per configuration. Each operation reads the whole file again through
 * loadAll, so nothing is cached between calls. save is a read-modify-write of the full list, and
 * load picks one entry out of it. Failures come back as system errors carrying an errno and a
 * readable message.
 */
#include "tunnel/tunnel_preferences.h"

#include "tunnel/private_file.h"
#include "tunnel/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>

namespace velmoran {
namespace {

const QString managersKey = QStringLiteral("managers");

// EINVAL with a reason marks a file that exists and was read but is not the expected JSON object.
Error unreadable(const QString &reason) {
    return systemError(EINVAL,
                       QStringLiteral("The saved VPN configurations are unreadable: %1").arg(reason));
}

} // namespace

TunnelPreferences::TunnelPreferences(QString directory) : m_directory(std::move(directory)) {}

QString TunnelPreferences::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmoran");
}

QString TunnelPreferences::filePath() const {
    return m_directory + QLatin1Char('/') + QString::fromLatin1(fileName);
}

Result<QList<TunnelConfiguration>> TunnelPreferences::loadAll() const {
    QFile file(filePath());
    // A missing file means nothing has been saved yet, which is an empty list rather than an
    // error.
    if (!file.exists()) {
        return QList<TunnelConfiguration>{};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return systemError(EACCES, file.errorString());
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A null document means parsing failed, so the parser's message is reported; otherwise the
    // JSON was valid but its top level is not an object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return unreadable(document.isNull() ? parseError.errorString()
                                            : QStringLiteral("not an object"));
    }
    QList<TunnelConfiguration> configurations;
    // A missing "managers" key gives an empty array, and entries that
    // TunnelConfiguration::fromJson rejects are dropped without an error.
    for (const QJsonValue &value : document.object().value(managersKey).toArray()) {
        if (auto configuration = TunnelConfiguration::fromJson(value.toObject())) {
            configurations.append(std::move(*configuration));
        }
    }
    return configurations;
}

Result<bool> TunnelPreferences::save(const TunnelConfiguration &configuration) const {
    // A file that cannot be read aborts the save, so an unreadable file is never overwritten with
    // a list that has lost its other entries.
    auto saved = loadAll();
    if (!saved.ok()) {
        return saved.error();
    }
    QJsonArray managers;
    bool replaced = false;
    // Saved order is kept, and every entry with a matching identifier is replaced in place. Only
    // when none matches is the configuration appended at the end.
    for (const TunnelConfiguration &existing : saved.value()) {
        const bool same = existing.identifier == configuration.identifier;
        managers.append(same ? configuration.toJson() : existing.toJson());
        replaced = replaced || same;
    }
    if (!replaced) {
        managers.append(configuration.toJson());
    }
    if (!QDir().mkpath(m_directory)) {
        // If the path exists but mkpath still failed, it is taken to be something other than a
        // directory; otherwise the failure is reported as a permission error.
        const int errnum = QFileInfo(m_directory).exists() ? ENOTDIR : EACCES;
        return systemError(errnum);
    }
    const QJsonObject root{{managersKey, managers}};
    return PrivateFile::write(filePath(), QJsonDocument(root).toJson(QJsonDocument::Indented));
}

Result<TunnelConfiguration> TunnelPreferences::load(const QString &identifier) const {
    auto saved = loadAll();
    if (!saved.ok()) {
        return saved.error();
    }
    // The first entry with a matching identifier wins; no match is reported as ENOENT.
    for (const TunnelConfiguration &configuration : saved.value()) {
        if (configuration.identifier == identifier) {
            return configuration;
        }
    }
    return systemError(ENOENT, QStringLiteral("The VPN configuration is not saved"));
}

} // namespace velmoran
