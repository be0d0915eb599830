/*
 * Runs the real tunnel extension as a child inside a network namespace and follows it through the
 * status file it writes into a container directory. start writes the options with owner-only
 * permissions, copies the rule set beside them, starts the extension with the engine path in its
 * environment, and waits for a settled status. stop and kill first note the extension's child
 * engine, since its children can no longer be listed under it once it has ended. They then wait
 * for both to end.
 */
#include "real_tunnel.h"

#include "network_namespace.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace velmoran::tests {

namespace {

// Statuses after which start stops waiting; only connected counts as success.
const QStringList settledWords{QStringLiteral("connected"), QStringLiteral("invalid"),
                               QStringLiteral("disconnected")};

} // namespace

RealTunnel::RealTunnel(const NetworkNamespace &where, QString extension, QString engine,
                       QString geoRuleSet)
    : m_where(where), m_extension(std::move(extension)), m_engine(std::move(engine)),
      m_geoRuleSet(std::move(geoRuleSet))
{
    // An engine whose extension was killed comes to this process, which can then see it end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

RealTunnel::~RealTunnel()
{
    // A failed graceful stop falls back to kill.
    if (m_process.state() != QProcess::NotRunning && !stop())
        (void)kill();
}

bool RealTunnel::start(const QByteArray &startOptions, int timeoutMs)
{
    const QString options = m_container.filePath(QStringLiteral("tunnel-options.json"));
    QFile file(options);
    if (!m_container.isValid() || !file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(startOptions) != startOptions.size())
        return false;
    file.close();
    // The rule set the host would have downloaded into the container.
    if (!QFile::copy(m_geoRuleSet, m_container.filePath(QStringLiteral("geoip-ru.srs"))))
        return false;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORAN_TUNNEL_ENGINE"), m_engine);
    m_process.setProcessEnvironment(environment);
    // Its log in the container says the same.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    {
        const NamespaceScope scope(m_where);
        if (!scope.entered())
            return false;
        // Started while this thread is in m_where, so the extension and whatever it starts run in
        // that namespace.
        m_process.start(m_extension, {options});
        if (!m_process.waitForStarted(5000))
            return false;
    }
    // timeoutMs 0 returns right after the process starts, without waiting for any status.
    if (timeoutMs == 0)
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    // The status file is polled every 10 ms; a missing file reads as empty and keeps the wait
    // going.
    while (!settledWords.contains(status()) && !deadline.hasExpired())
        QThread::msleep(10);
    return status() == QLatin1String("connected");
}

bool RealTunnel::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    rememberEngine();
    m_process.terminate();
    // The host's own bound on a stop: the extension's 3 s, and some.
    return m_process.waitForFinished(5000) && engineGoneWithin(1000);
}

bool RealTunnel::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    rememberEngine();
    m_process.kill();
    // The engine gets no signal here, so it gets up to 12 s to end after the extension is killed.
    return m_process.waitForFinished(2000) && engineGoneWithin(12000);
}

// The extension's one child, while it runs.
void RealTunnel::rememberEngine()
{
    const QByteArray children =
        read(QStringLiteral("/proc/%1/task/%1/children").arg(m_process.processId()));
    // The file lists pids separated by spaces: "4312 4313\n" gives 4312, and an empty file gives
    // 0, which engineGoneWithin treats as nothing to wait for.
    m_enginePid = children.trimmed().split(' ').value(0).toLongLong();
}

bool RealTunnel::engineGoneWithin(int ms) const
{
    if (m_enginePid <= 0)
        return true;
    const QDeadlineTimer deadline(ms);
    for (;;) {
        const pid_t reaped = ::waitpid(pid_t(m_enginePid), nullptr, WNOHANG);
        // waitpid reaps the engine once it has passed to this subreaper; when waitpid fails, as
        // for a pid that is not our child, a failing kill with signal 0 shows the pid no longer
        // exists.
        if (reaped == m_enginePid || (reaped < 0 && ::kill(pid_t(m_enginePid), 0) != 0))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

QString RealTunnel::status() const
{
    return QString::fromUtf8(read(m_container.filePath(QStringLiteral("tunnel.status"))).trimmed());
}

QByteArray RealTunnel::log() const
{
    return read(m_container.filePath(QStringLiteral("tunnel.log")));
}

QByteArray RealTunnel::read(const QString &name) const
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace velmoran::tests
