/*
 * Wraps a named network namespace managed through the ip tool, and a scope that moves one thread
 * into it. The constructor adds the namespace, opens its /run/netns file as the descriptor that
 * NamespaceScope hands to setns, and brings lo up. exists() is true only when all three worked.
 * Commands go through run, which starts the program directly and waits for it.
 */
#include "network_namespace.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace velmoran::tests {

NetworkNamespace::NetworkNamespace(QString name) : m_name(std::move(name))
{
    if (!run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_name}))
        return;
    m_fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_name).constData(),
                  O_RDONLY | O_CLOEXEC);
    // Without lo up the namespace's loopback addresses are unreachable, so a failure here makes
    // exists() false.
    if (m_fd >= 0 && !ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                          QStringLiteral("up")})) {
        ::close(m_fd);
        m_fd = -1;
    }
}

NetworkNamespace::~NetworkNamespace()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Also when opening failed: the name may exist all the same.
    (void)run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), m_name});
}

bool NetworkNamespace::ip(const QStringList &arguments, QString *output) const
{
    return run(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), m_name} + arguments, output);
}

QString NetworkNamespace::routing() const
{
    QString all;
    for (const QString &family : {QStringLiteral("-4"), QStringLiteral("-6")}) {
        QString rules;
        QString routes;
        (void)ip({family, QStringLiteral("rule"), QStringLiteral("show")}, &rules);
        (void)ip({family, QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"),
                  QStringLiteral("all")},
                 &routes);
        all += rules + routes;
    }
    return all;
}

QStringList NetworkNamespace::execPrefix() const
{
    return {QStringLiteral("netns"), QStringLiteral("exec"), m_name};
}

bool NetworkNamespace::run(const QString &program, const QStringList &arguments, QString *output,
                           int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that outlives timeoutMs is killed and counts as a failure; its output is not read.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // A crash counts as failure even when the exit code reads 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The thread's own namespace is opened first so the destructor can go back to it;
// /proc/thread-self names this thread, not the whole process.
NamespaceScope::NamespaceScope(const NetworkNamespace &target)
    : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    m_entered = m_home >= 0 && target.exists() && ::setns(target.descriptor(), CLONE_NEWNET) == 0;
}

NamespaceScope::~NamespaceScope()
{
    if (m_entered)
        (void)::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}

} // namespace velmoran::tests
