#include "tunnel/tunnel_connection.h"

#include "tunnel/extension_locator.h"
#include "tunnel/private_file.h"
#include "tunnel/process_liveness.h"
#include "tunnel/system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace velmoran {
namespace {

constexpr std::chrono::milliseconds previousStopPoll{20};
constexpr std::chrono::milliseconds killedExitTimeout{1000};

QByteArray readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(256);
}

// The program to run: a path as given, a bare name where it is installed or on PATH.
Result<QString> resolveProgram(const QString &extension) {
    const QString program = ExtensionLocator::locate(extension);
    if (program.isEmpty()) {
        return systemError(ENOENT);
    }
    if (::access(QFile::encodeName(program).constData(), X_OK) != 0) {
        return systemError(errno);
    }
    return program;
}

} // namespace

TunnelConnection::TunnelConnection(QString directory, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)) {}

QString TunnelConnection::filePath(const char *name) const {
    return m_directory + QLatin1Char('/') + QString::fromLatin1(name);
}

QString TunnelConnection::optionsPath() const {
    return filePath(optionsFileName);
}

QString TunnelConnection::statusPath() const {
    return filePath(statusFileName);
}

QString TunnelConnection::pidPath() const {
    return filePath(pidFileName);
}

std::optional<pid_t> TunnelConnection::pidFromFile() const {
    bool ok = false;
    const qlonglong pid = readSmallFile(pidPath()).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0) {
        return std::nullopt;
    }
    return pid_t(pid);
}

// A pid file can outlive its process and the number be reused: only a process that runs with our
// options file, or in our directory, counts as the extension (and is ever signalled).
bool TunnelConnection::isExtension(pid_t pid) const {
    if (!isLiveProcess(pid)) {
        return false;
    }
    const QByteArray options = QFile::encodeName(optionsPath());
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(options)) {
        return true;
    }
    const QString workingDirectory =
        QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
    return !workingDirectory.isEmpty() &&
           workingDirectory == QFileInfo(m_directory).canonicalFilePath();
}

std::optional<pid_t> TunnelConnection::runningPid() const {
    if (const auto pid = pidFromFile(); pid && isExtension(*pid)) {
        return pid;
    }
    if (m_launchedPid > 0 && isExtension(m_launchedPid)) {
        return m_launchedPid;
    }
    return std::nullopt;
}

TunnelStatus TunnelConnection::status() const {
    const QByteArray word = readSmallFile(statusPath()).trimmed();
    const auto written = tunnelStatusFromWord(QString::fromLatin1(word));
    if (!runningPid()) {
        // Gone: disconnected, unless it refused the configuration before leaving.
        return written == TunnelStatus::Invalid ? TunnelStatus::Invalid : TunnelStatus::Disconnected;
    }
    if (word.isEmpty()) {
        return TunnelStatus::Connecting; // launched, not yet reporting
    }
    return written.value_or(TunnelStatus::Invalid);
}

void TunnelConnection::forgetExited(pid_t pid) {
    if (pidFromFile() == pid) {
        QFile::remove(pidPath());
    }
}

void TunnelConnection::killRunning() {
    if (const auto pid = runningPid()) {
        ::kill(*pid, SIGKILL);
    }
}

bool TunnelConnection::stop() {
    const auto pid = runningPid();
    if (!pid) {
        return false;
    }
    return ::kill(*pid, SIGTERM) == 0;
}

void TunnelConnection::start(QString extension, QVariantMap options, StartDone done) {
    const bool previousRunning = stop();
    if (!previousRunning) {
        done(launch(extension, options));
        return;
    }
    startWhenPreviousGone(std::move(extension), std::move(options), std::move(done),
                          std::chrono::steady_clock::now() + m_previousStopTimeout, false);
}

// Two extensions would write the same status file: the new one starts once the old one is gone.
void TunnelConnection::startWhenPreviousGone(QString extension, QVariantMap options,
                                             StartDone done,
                                             std::chrono::steady_clock::time_point deadline,
                                             bool killed) {
    if (!runningPid()) {
        done(launch(extension, options));
        return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        // It had its time to stop its engine: a rotation must not fail on a slow shutdown.
        if (!killed) {
            killed = true;
            killRunning();
            deadline = std::chrono::steady_clock::now() + killedExitTimeout;
        } else {
            done(systemError(EBUSY, QStringLiteral("The previous tunnel did not stop")));
            return;
        }
    }
    QPointer<TunnelConnection> self(this);
    QTimer::singleShot(previousStopPoll, this,
                       [self, extension = std::move(extension), options = std::move(options),
                        done = std::move(done), deadline, killed]() mutable {
                           if (!self.isNull()) {
                               self->startWhenPreviousGone(std::move(extension), std::move(options),
                                                           std::move(done), deadline, killed);
                           }
                       });
}

Result<bool> TunnelConnection::launch(const QString &extension, const QVariantMap &options) {
    const auto program = resolveProgram(extension);
    if (!program.ok()) {
        return program.error();
    }
    // Words left by an earlier tunnel would be read as this one's.
    QFile::remove(statusPath());
    QFile::remove(pidPath());
    const QByteArray document =
        QJsonDocument(QJsonObject::fromVariantMap(options)).toJson(QJsonDocument::Compact);
    const auto written = PrivateFile::write(optionsPath(), document);
    if (!written.ok()) {
        return written.error();
    }
    QProcess process;
    process.setProgram(program.value());
    process.setArguments({optionsPath()});
    process.setWorkingDirectory(m_directory);
    qint64 pid = 0;
    // Detached in its own session: the tunnel outlives the host.
    if (!process.startDetached(&pid)) {
        return systemError(ENOEXEC, process.errorString());
    }
    m_launchedPid = pid_t(pid);
    return true;
}

} // namespace velmoran
