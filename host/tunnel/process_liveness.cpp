/*
 * Checks that a process exists and is not a zombie, using `kill` and then `/proc`.
 */
#include "tunnel/process_liveness.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>

namespace velmoran {

bool isLiveProcess(pid_t pid) {
    // `EPERM` means the process exists but belongs to someone else.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) {
        return false;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.read(512);
    const qsizetype close = text.lastIndexOf(')');
    // The state follows the last ')' and a space, because the command name may itself contain ')'.
    return close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'Z';
}

} // namespace velmoran
