#pragma once

#include <QString>
#include <QStringList>

namespace velmoran {

// Where this build talks to: production defaults, each overridable by a VELMORAN_* variable.
struct Deployment final {
    QString backendUrl = QStringLiteral("https://api.velmoran.app");
    QString reachabilityHost = QStringLiteral("one.one.one.one");
    QString geoipUrl = QStringLiteral(
        "https://raw.githubusercontent.com/SagerNet/sing-geoip/rule-set/geoip-ru.srs");
    QString placeholderEmailDomain = QStringLiteral("noemail.velmoran.app");
    QString tunnelExtension = QStringLiteral("velmoran-packet-tunnel");
    QString termsUrl = QStringLiteral("https://velmoran.app/terms");
    QString privacyUrl = QStringLiteral("https://velmoran.app/privacy");
    // The web host of the store page whose install-referral links carry share tokens.
    QString storeHost = QStringLiteral("velmoran.app");
    // The web site's account page (its sign-in page), opened from the subscription card.
    QString accountUrl = QStringLiteral("https://velmoran.app/login");
    // Telegram binding: the numeric id of the service's bot and Telegram's confirmation page.
    QString telegramBotId = QStringLiteral("7312640958");
    QString telegramOAuthUrl = QStringLiteral("https://oauth.telegram.org/auth");

    // The REST base: the backend address followed by "/api".
    [[nodiscard]] QString apiBaseUrl() const;

    // Defaults overlaid with the environment. Rejected values are logged and the default kept;
    // `problems` (when given) receives one line per rejected variable.
    [[nodiscard]] static Deployment fromEnvironment(QStringList *problems = nullptr);

    // The process-wide value, read from the environment on first use.
    [[nodiscard]] static const Deployment &current();
    static void setCurrent(const Deployment &deployment);

    // Plain http is accepted only for loopback hosts; everything else must be https.
    [[nodiscard]] static bool isAcceptableUrl(const QString &url);
};

} // namespace velmoran
