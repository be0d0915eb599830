/*
 * Turns a requested location into the current screen. settle() applies the sign-in redirect
 * repeatedly against one session snapshot, strips query and fragment with pathOf, and matches the
 * path against the routes table. It then stores location, path and match together and emits a
 * single locationChanged. redirect, match, pathOf and isAuthRoute are static and depend only on
 * their arguments; only settle touches the stored state.
 */
#include "router.h"

#include "app_container.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <array>

namespace velmoran {
namespace {

Q_LOGGING_CATEGORY(lcRouter, "velmoran.router")

struct Route {
    const char *path;
    const char *screen;
    bool inShell;
};

// Tried in this order and the first match wins. A ":name" segment captures that segment,
// percent-decoded, into params under "name".
constexpr std::array routes{
    Route{"/splash", "splash", false},
    Route{"/login", "login", false},
    Route{"/register", "register", false},
    Route{"/bind-email", "bindEmail", false},
    Route{"/qr-confirm/:token", "qrConfirm", false},
    Route{"/join/:token", "join", false},
    Route{"/", "home", true},
    Route{"/locations", "locations", true},
    Route{"/devices", "devices", true},
    Route{"/settings", "settings", true},
    Route{"/bind-telegram", "bindTelegram", true},
};

// A redirect chain is at most two steps long; anything longer is a loop.
constexpr int maxRedirects = 5;

// Splits both strings on "/" and compares segment by segment, so the segment counts must agree.
// "/join/ab%20c" against "/join/:token" gives {token: "ab c"}. "/join/" fails because its capture
// segment is empty, and "/join/a/b" fails on length.
std::optional<QVariantMap> matchPattern(const QString &pattern, const QString &path) {
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList have = path.split(QLatin1Char('/'));
    if (want.size() != have.size()) {
        return std::nullopt;
    }
    QVariantMap params;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want.at(i).startsWith(QLatin1Char(':'))) {
            if (have.at(i).isEmpty()) {
                return std::nullopt;
            }
            params.insert(want.at(i).mid(1), QUrl::fromPercentEncoding(have.at(i).toUtf8()));
        } else if (want.at(i) != have.at(i)) {
            return std::nullopt;
        }
    }
    return params;
}

} // namespace

Router::Router(SessionReader session, const QString &launchLocation, QObject *parent)
    : QObject(parent), m_session(std::move(session)) {
    // The platform's default route starts at the splash screen instead.
    settle(launchLocation == QStringLiteral("/") ? QStringLiteral("/splash") : launchLocation);
}

// Hands QML the container's router rather than a new one; C++ ownership keeps the JavaScript
// engine from deleting it.
Router *Router::create(QQmlEngine *, QJSEngine *) {
    Router *router = &AppContainer::instance().router();
    QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    return router;
}

QString Router::pathOf(const QString &location) {
    const qsizetype cut = location.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return cut < 0 ? location : location.left(cut);
}

bool Router::isAuthRoute(const QString &location) {
    static const std::array prefixes{"/login", "/register", "/bind-email", "/bind-telegram",
                                     "/qr-confirm", "/join"};
    for (const char *prefix : prefixes) {
        if (location.startsWith(QLatin1String(prefix))) {
            return true;
        }
    }
    return false;
}

// Signed-out users may stay on every auth route. Signed-in users are sent home only from "/login"
// and "/register" and may stay on the other auth routes.
std::optional<QString> Router::redirect(const QString &location, Session session) {
    if (session.isLoading) {
        return location == QStringLiteral("/splash") ? std::nullopt
                                                     : std::optional(QStringLiteral("/splash"));
    }
    if (location == QStringLiteral("/splash")) {
        return session.signedIn ? QStringLiteral("/") : QStringLiteral("/login");
    }
    if (!session.signedIn && !isAuthRoute(location)) {
        return QStringLiteral("/login");
    }
    if (session.signedIn && (location.startsWith(QStringLiteral("/login")) ||
                             location.startsWith(QStringLiteral("/register")))) {
        return QStringLiteral("/");
    }
    return std::nullopt;
}

Router::Match Router::match(const QString &path) {
    for (const Route &route : routes) {
        if (auto params = matchPattern(QString::fromLatin1(route.path), path)) {
            return Match{QString::fromLatin1(route.screen), *params, route.inShell};
        }
    }
    return Match{};
}

void Router::go(const QString &location) {
    settle(location);
}

void Router::refresh() {
    settle(m_location);
}

void Router::settle(QString location) {
    // Without a reader the default Session has isLoading set, so every location settles on
    // "/splash".
    const Session session = m_session ? m_session() : Session{};
    // For a signed-out user asking for "/devices?x=1", the path "/devices" redirects to "/login",
    // an auth route, so the loop stops there. A chain still redirecting after the fifth step keeps
    // its last target.
    for (int step = 0; step < maxRedirects; ++step) {
        const auto target = redirect(pathOf(location), session);
        if (!target) {
            break;
        }
        location = *target;
    }
    // An unchanged location emits nothing. m_location starts empty, so the first settle to any
    // non-empty location stores it and emits.
    if (location == m_location) {
        return;
    }
    m_location = location;
    m_matchedLocation = pathOf(location);
    m_match = match(m_matchedLocation);
    if (m_match.screen.isEmpty()) {
        // Only the first segment: a mistyped link may carry a token further on.
        qCInfo(lcRouter).noquote() << "no route under" << m_matchedLocation.section(QLatin1Char('/'), 0, 1);
    }
    Q_EMIT locationChanged();
}

} // namespace velmoran
