/*
 * Builds exclusion entries for sites and applications, reads them back from parsed JSON maps, and
 * writes each one as JSON text with a fixed member order.
 */
#include "settings_my_entry.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmoran {
namespace {

std::optional<QString> textMember(const QVariantMap &json, const QString &key) {
    const QVariant value = json.value(key);
    // Only real strings count; a number or a missing key gives nothing, so name and domain fall
    // back to empty, the type to the domain kind, and the package stays absent.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

// A JSON string literal with its quotes, escaped as the JSON writer escapes it.
QString quoted(const QString &text) {
    // Wraps the text in a one-element array, compacts it and strips the brackets, so ["a\"b"]
    // becomes "a\"b" with its quotes kept.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

SettingsMyEntry SettingsMyEntry::site(const QString &name, const QString &domain) {
    return SettingsMyEntry(name, domain, std::nullopt, domainType);
}

SettingsMyEntry SettingsMyEntry::app(const QString &name, const QString &packageName) {
    // An app stores its package both as its domain and as its package name.
    return SettingsMyEntry(name, packageName, packageName, appType);
}

SettingsMyEntry SettingsMyEntry::fromJson(const QVariantMap &json) {
    return SettingsMyEntry(textMember(json, QStringLiteral("name")).value_or(QString()),
                           textMember(json, QStringLiteral("domain")).value_or(QString()),
                           textMember(json, QStringLiteral("packageName")),
                           textMember(json, QStringLiteral("type")).value_or(domainType));
}

QString SettingsMyEntry::toJsonText() const {
    // Written by hand: the JSON object writer sorts members, and readers expect this order.
    QString text = QStringLiteral("{\"name\":") + quoted(m_name) + QStringLiteral(",\"domain\":") +
                   quoted(m_domain);
    if (m_packageName) {
        text += QStringLiteral(",\"packageName\":") + quoted(*m_packageName);
    }
    text += QStringLiteral(",\"type\":") + quoted(m_type) + QLatin1Char('}');
    return text;
}

} // namespace velmoran
