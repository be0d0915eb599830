#pragma once

#include <QString>

namespace velmoran {

struct Deployment;

// The address of Telegram's confirmation page for binding this account: the bot, the backend's
// callback, and the one-time bind token as the OAuth state.
class TelegramOAuth final {
public:
    TelegramOAuth() = default;
    TelegramOAuth(QString botId, QString pageUrl, QString callbackUrl)
        : m_botId(std::move(botId)), m_pageUrl(std::move(pageUrl)),
          m_callbackUrl(std::move(callbackUrl)) {}

    // The bot and page of the deployment; the callback is the backend's "/auth/callback".
    [[nodiscard]] static TelegramOAuth fromDeployment(const Deployment &deployment);

    // client_id, redirect_uri, response_type, scope, [lang,] state, in this order.
    [[nodiscard]] QString address(const QString &bindToken, bool withLang) const;

    // Percent-encoding of a URI component: everything but letters, digits and -_.!~*'().
    [[nodiscard]] static QString encodeComponent(const QString &text);

    [[nodiscard]] const QString &callbackUrl() const noexcept { return m_callbackUrl; }

private:
    QString m_botId;
    QString m_pageUrl;
    QString m_callbackUrl;
};

} // namespace velmoran
