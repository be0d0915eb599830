/*
 * Decodes the signed-in account from JSON and hides placeholder email addresses when the address
 * is shown.
 */
#include "core/models/user.h"

#include "core/models/json_fields.h"
#include "core/utils/deployment.h"

namespace velmoran {

Result<User> User::fromJson(const QVariantMap &json) {
    JsonFields fields(json);
    User user;
    user.m_id = fields.requiredText(QStringLiteral("id"));
    user.m_email = fields.requiredText(QStringLiteral("email"));
    user.m_name = fields.optionalText(QStringLiteral("name"));
    user.m_vlessUuid = fields.requiredText(QStringLiteral("vlessUuid"));
    user.m_telegramId = fields.optionalText(QStringLiteral("telegramId"));
    // An absent emailVerified means unverified.
    user.m_emailVerified = fields.flagOr(QStringLiteral("emailVerified"), false);
    if (fields.error()) {
        return *fields.error();
    }
    return user;
}

QString User::displayEmail() const {
    // Uses the placeholder domain of the current deployment.
    return displayEmail(Deployment::current().placeholderEmailDomain);
}

QString User::displayEmail(const QString &placeholderDomain) const {
    // Prefixing '@' makes only the whole domain match, not a longer domain that merely ends in the
    // same letters; the match is case-sensitive, so a differently cased address is still shown.
    const QString suffix = QLatin1Char('@') + placeholderDomain;
    return m_email.endsWith(suffix, Qt::CaseSensitive) ? QString() : m_email;
}

} // namespace velmoran
