#include "user_store.h"

#include <QRegularExpression>

namespace velmoran::backend {

QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,}$"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

} // namespace velmoran::backend
