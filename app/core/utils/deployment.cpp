/*
 * Builds the process's endpoint settings: the Deployment defaults overlaid by VELMORAN_*
 * environment variables. fromEnvironment applies one helper per field. URL variables must pass the
 * https-or-loopback-http rule, and the bot id must be digits only. current() fills a
 * function-local slot on first use, and setCurrent replaces that slot outright, so later
 * environment changes are not seen.
 */
#include "core/utils/deployment.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace velmoran {
namespace {

Q_LOGGING_CATEGORY(lcDeployment, "velmoran.deployment")

std::optional<Deployment> &currentSlot() {
    // Function-local, so the slot is built on the first call rather than during static
    // initialization.
    static std::optional<Deployment> slot;
    return slot;
}

bool isLoopbackHost(const QString &host) {
    // The name localhost counts without a lookup. Any other host must be a literal address, so a
    // host name that resolves to loopback is not accepted.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    // Text that is not an address gives a null QHostAddress and so fails.
    return !address.isNull() && address.isLoopback();
}

void overrideText(QString &field, const char *name) {
    // An unset or blank variable leaves the default, and surrounding blanks are dropped.
    const QString value = qEnvironmentVariable(name).trimmed();
    if (!value.isEmpty()) {
        field = value;
    }
}

void overrideUrl(QString &field, const char *name, QStringList *problems) {
    QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty()) {
        return;
    }
    while (value.endsWith(QLatin1Char('/'))) {
        value.chop(1);
    }
    // A rejected value keeps the default rather than clearing the field. The message names the
    // variable but not its value.
    if (!Deployment::isAcceptableUrl(value)) {
        const QString line = QStringLiteral("%1 ignored: needs https, or http on a loopback host")
                                 .arg(QString::fromLatin1(name));
        qCWarning(lcDeployment).noquote() << line;
        if (problems != nullptr) {
            problems->append(line);
        }
        return;
    }
    field = value;
}

// An id that goes into an address as it is: digits only.
void overrideDigits(QString &field, const char *name, QStringList *problems) {
    const QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty()) {
        return;
    }
    // Only ASCII 0-9 are allowed, so "12a", "-5" and "+5" are all refused.
    const bool digits = std::all_of(value.begin(), value.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!digits) {
        const QString line = QStringLiteral("%1 ignored: needs digits only").arg(QString::fromLatin1(name));
        qCWarning(lcDeployment).noquote() << line;
        if (problems != nullptr) {
            problems->append(line);
        }
        return;
    }
    field = value;
}

} // namespace

QString Deployment::apiBaseUrl() const {
    // Joined without a separator check. Environment values have had trailing slashes stripped.
    return backendUrl + QStringLiteral("/api");
}

bool Deployment::isAcceptableUrl(const QString &url) {
    // StrictMode refuses malformed encodings. A text without a host, such as "/x", fails the host
    // test.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return false;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QStringLiteral("https")) {
        return true;
    }
    return scheme == QStringLiteral("http") && isLoopbackHost(parsed.host());
}

Deployment Deployment::fromEnvironment(QStringList *problems) {
    Deployment deployment;
    overrideUrl(deployment.backendUrl, "VELMORAN_BACKEND_URL", problems);
    overrideText(deployment.reachabilityHost, "VELMORAN_REACHABILITY_HOST");
    overrideUrl(deployment.geoipUrl, "VELMORAN_GEOIP_URL", problems);
    overrideText(deployment.placeholderEmailDomain, "VELMORAN_PLACEHOLDER_EMAIL_DOMAIN");
    overrideText(deployment.tunnelExtension, "VELMORAN_TUNNEL_EXTENSION");
    overrideUrl(deployment.termsUrl, "VELMORAN_TERMS_URL", problems);
    overrideUrl(deployment.privacyUrl, "VELMORAN_PRIVACY_URL", problems);
    overrideText(deployment.storeHost, "VELMORAN_STORE_HOST");
    overrideUrl(deployment.accountUrl, "VELMORAN_ACCOUNT_URL", problems);
    overrideDigits(deployment.telegramBotId, "VELMORAN_TELEGRAM_BOT_ID", problems);
    overrideUrl(deployment.telegramOAuthUrl, "VELMORAN_TELEGRAM_OAUTH_URL", problems);
    return deployment;
}

const Deployment &Deployment::current() {
    auto &slot = currentSlot();
    if (!slot) {
        // The environment is read only once; only setCurrent changes the value after that.
        slot = fromEnvironment();
    }
    return *slot;
}

void Deployment::setCurrent(const Deployment &deployment) {
    currentSlot() = deployment;
}

} // namespace velmoran
