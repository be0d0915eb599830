/*
 * Composes the Telegram authorisation address from the deployment's bot, page and backend
 * callback, percent-encoding each free-text query value.
 */
#include "telegram_oauth.h"

#include "core/utils/deployment.h"

#include <QUrl>

namespace velmoran {

TelegramOAuth TelegramOAuth::fromDeployment(const Deployment &deployment) {
    return TelegramOAuth(deployment.telegramBotId, deployment.telegramOAuthUrl,
                         deployment.backendUrl + QStringLiteral("/auth/callback"));
}

QString TelegramOAuth::encodeComponent(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

// The bot id goes in unencoded, while redirect_uri, scope and state are encoded: the space in the
// scope becomes %20 and each "/" of the callback becomes %2F.
QString TelegramOAuth::address(const QString &bindToken, bool withLang) const {
    QString query = QStringLiteral("client_id=") + m_botId + QStringLiteral("&redirect_uri=") +
                    encodeComponent(m_callbackUrl) + QStringLiteral("&response_type=code") +
                    QStringLiteral("&scope=") + encodeComponent(QStringLiteral("openid profile"));
    if (withLang) {
        query += QStringLiteral("&lang=ru");
    }
    query += QStringLiteral("&state=") + encodeComponent(bindToken);
    return m_pageUrl + QLatin1Char('?') + query;
}

} // namespace velmoran
