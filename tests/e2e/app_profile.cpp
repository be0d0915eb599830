/*
 * Models one isolated user as a directory tree under a shared root: separate home and XDG
 * directories, a per-profile keyring password, and loopback-only service URLs passed to the app
 * through its environment. Its accessors read the tunnel files that the fake extension and the
 * host share inside the profile's data directory. stopTunnel, which the destructor also calls,
 * kills a fake extension that this profile left running.
 */
#include "app_profile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <csignal>

namespace velmoran::e2e {

namespace {

// Pages opened in a browser: never leave loopback, even if a journey taps a link.
constexpr const char *closedPort = "http://127.0.0.1:9";

// Any file that cannot be opened reads as an empty string, which callers treat as no value.
QString readTrimmed(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

AppProfile::AppProfile(QString name, const QString &root)
    : m_name(std::move(name)), m_directory(QDir(root).filePath(m_name)) {
    // Creates the five directories that environment() later points HOME and the XDG variables at.
    for (const char *sub : {"home", "data", "config", "cache", "run"}) {
        QDir().mkpath(QDir(m_directory).filePath(QString::fromLatin1(sub)));
    }
    // The runtime directory is restricted to its owner (0700), which the XDG base directory spec
    // requires of XDG_RUNTIME_DIR.
    QFile::setPermissions(QDir(m_directory).filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

AppProfile::~AppProfile() {
    stopTunnel();
}

QString AppProfile::logPath() const {
    return QDir(m_directory).filePath(QStringLiteral("velmoran.log"));
}

QProcessEnvironment AppProfile::environment(const QString &backendUrl,
                                            const QString &geoipUrl) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited variables that would reach the tester's own desktop session, or change how the app
    // and its fake tunnel behave, are removed, so every run starts from the same state.
    for (const char *gone : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                             "QT_QPA_PLATFORM", "VELMORAN_AUTOMATION", "FAKE_TUNNEL_SCRIPT",
                             "FAKE_TUNNEL_STOP_SCRIPT"}) {
        environment.remove(QString::fromLatin1(gone));
    }
    const QDir directory(m_directory);
    environment.insert("HOME", directory.filePath("home"));
    environment.insert("XDG_DATA_HOME", directory.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", directory.filePath("config"));
    environment.insert("XDG_CACHE_HOME", directory.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", directory.filePath("run"));
    environment.insert("VELMORAN_BACKEND_URL", backendUrl);
    environment.insert("VELMORAN_GEOIP_URL", geoipUrl);
    environment.insert("VELMORAN_REACHABILITY_HOST", "localhost");
    environment.insert("VELMORAN_TUNNEL_EXTENSION", QStringLiteral(FAKE_TUNNEL_EXTENSION));
    const QString closed = QString::fromLatin1(closedPort);
    environment.insert("VELMORAN_TERMS_URL", closed + "/terms");
    environment.insert("VELMORAN_PRIVACY_URL", closed + "/privacy");
    environment.insert("VELMORAN_ACCOUNT_URL", closed + "/login");
    environment.insert("VELMORAN_TELEGRAM_OAUTH_URL", closed + "/auth");
    // The password depends on the profile name, so each profile's keyring is created with, and
    // later unlocked by, the same password every time.
    environment.insert("E2E_KEYRING_PASSWORD", "e2e-keyring-" + m_name);
    return environment;
}

QString AppProfile::containerPath() const {
    // Points into XDG_DATA_HOME plus "/velmoran", the directory the app's preferences use by
    // default, where the tunnel's shared files live.
    return QDir(m_directory).filePath(QStringLiteral("data/velmoran/group.com.velmoran.velmoran"));
}

QString AppProfile::tunnelStatus() const {
    return readTrimmed(QDir(containerPath()).filePath(QStringLiteral("tunnel.status")));
}

qint64 AppProfile::tunnelPid() const {
    // An empty or unparsable pid file reads as 0, which stopTunnel treats as nothing running.
    return readTrimmed(QDir(containerPath()).filePath(QStringLiteral("tunnel.pid"))).toLongLong();
}

QJsonObject AppProfile::tunnelOptions() const {
    QFile file(QDir(containerPath()).filePath(QStringLiteral("tunnel-options.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

void AppProfile::stopTunnel() {
    const qint64 pid = tunnelPid();
    if (pid <= 0) {
        return;
    }
    // Only our fake extension: a pid can be reused by anything once it has ended.
    const QString command = readTrimmed(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // The command line must name the fake extension and contain this profile's directory, which
    // appears in the options path given as its argument. That way another profile's extension, or
    // an unrelated process that reused the pid, is left alone.
    if (command.contains(QLatin1String("fake-tunnel-extension")) && command.contains(m_directory)) {
        ::kill(pid_t(pid), SIGKILL);
    }
}

} // namespace velmoran::e2e
