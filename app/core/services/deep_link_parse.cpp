/*
 * Turns a link's text into a DeepLinkService::Action without side effects. Links with the
 * application's own scheme are chosen by host, and three of those hosts need a non-empty token
 * query value. An https link to the store host instead yields a referral when its referrer value
 * holds a share token.
 */
#include "core/services/deep_link_service.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

// Reading a link is kept apart from acting on it: it takes text from any web page, so it is
// built and fuzzed on its own.
namespace velmoran {
namespace {
const QString scheme = QStringLiteral("velmoran");
} // namespace

QString DeepLinkService::kindName(Kind kind) {
    switch (kind) {
    case Kind::Auth: return QStringLiteral("auth");
    case Kind::Join: return QStringLiteral("join");
    case Kind::QrLogin: return QStringLiteral("qr-login");
    case Kind::BindTelegramDone: return QStringLiteral("bind-telegram-done");
    case Kind::CcConnect: return QStringLiteral("cc-connect");
    case Kind::Referral: return QStringLiteral("referral");
    }
    return {};
}

std::optional<DeepLinkService::Action> DeepLinkService::parse(const QString &link,
                                                              const QString &storeHost) {
    // StrictMode makes a malformed link invalid, so it yields nothing.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QUrlQuery query(url);
    const QString host = url.host().toLower();
    if (url.scheme().toLower() == scheme) {
        const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        const auto withToken = [&token](Kind kind) -> std::optional<Action> {
            if (token.isEmpty()) {
                return std::nullopt;
            }
            return Action{kind, token};
        };
        if (host == QStringLiteral("auth")) {
            return withToken(Kind::Auth);
        }
        if (host == QStringLiteral("join")) {
            return withToken(Kind::Join);
        }
        if (host == QStringLiteral("qr-login")) {
            return withToken(Kind::QrLogin);
        }
        if (host == QStringLiteral("bind-telegram-done")) {
            return Action{Kind::BindTelegramDone, {}};
        }
        if (host == QStringLiteral("cc-connect")) {
            return Action{Kind::CcConnect, {}};
        }
        return std::nullopt;
    }
    // An empty storeHost turns referral links off entirely.
    if (url.scheme().toLower() != QStringLiteral("https") || storeHost.isEmpty() ||
        host != storeHost.toLower() || !query.hasQueryItem(QStringLiteral("referrer"))) {
        return std::nullopt;
    }
    // The pattern is unanchored, so the 36 characters of lowercase hex and hyphens after token=
    // are found anywhere in the decoded referrer, and only they become the action's token.
    static const QRegularExpression shareToken(QStringLiteral("token=([a-f0-9\\-]{36})"));
    const QString referrer = query.queryItemValue(QStringLiteral("referrer"), QUrl::FullyDecoded);
    const QRegularExpressionMatch match = shareToken.match(referrer);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return Action{Kind::Referral, match.captured(1)};
}

} // namespace velmoran
