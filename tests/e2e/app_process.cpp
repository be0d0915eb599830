/*
 * Launches the app under test inside its own D-Bus session, unlocks a keyring inside that session,
 * and runs the app under Xvfb with automation on loopback port 0. start reads the app's standard
 * output until it prints the port it actually bound, then connects the AutomationClient to it.
 * quit goes through that client, while kill signals the whole process group; the destructor calls
 * kill, so a session is never left running once the object is gone.
 */
#include "app_process.h"

#include "app_profile.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <unistd.h>

namespace velmoran::e2e {

namespace {

// Unlocks (and on first use creates) the profile's keyring, then runs the rest of the line.
constexpr const char *unlockKeyring =
    "printf %s \"$E2E_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets "
    ">/dev/null || exit 70; exec \"$@\"";

} // namespace

AppProcess::AppProcess(const AppProfile &profile, QProcessEnvironment environment) {
    // Standard error goes to the profile's log file in append mode, so several runs of one profile
    // collect in a single log.
    m_process.setProcessEnvironment(environment);
    m_process.setStandardErrorFile(profile.logPath(), QIODevice::Append);
    m_process.setWorkingDirectory(profile.directory());
    // A process group of its own, so the session (bus, keyring, Xvfb) can be ended together.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.setProgram(QStringLiteral("dbus-run-session"));
    // In sh -c the word "keyring" becomes $0, so "$@" in the script is the xvfb-run command that
    // follows. A keyring unlock failure makes the shell exit with 70 before the app ever starts.
    m_process.setArguments({"--", "sh", "-c", QString::fromLatin1(unlockKeyring), "keyring",
                            "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                            QStringLiteral(VELMORAN_BIN), "--automation", "127.0.0.1:0"});
}

AppProcess::~AppProcess() {
    kill();
}

bool AppProcess::start(QString *error) {
    m_process.start();
    if (!m_process.waitForStarted(startLimitMs)) {
        *error = QStringLiteral("could not start: ") + m_process.errorString();
        return false;
    }
    // Port 0 lets the system choose a free port; the real one is only known from this line on
    // standard output.
    static const QRegularExpression listening(QStringLiteral("automation listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // Output is accumulated and matched again as a whole, because the listening line can arrive
    // split across several reads. The loop also ends early if the process exits.
    while (clock.elapsed() < startLimitMs && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            // A successful start needs both the printed port and a working client connection, so a
            // port that cannot be reached still counts as a failure.
            if (!m_ui.connectTo(quint16(match.captured(1).toUInt()))) {
                *error = QStringLiteral("could not reach the automation interface");
                return false;
            }
            return true;
        }
    }
    *error = QStringLiteral("velmoran did not open its automation interface (exit %1): %2")
                 .arg(m_process.exitCode())
                 .arg(QString::fromUtf8(output));
    return false;
}

bool AppProcess::quit(int timeoutMs, QString *error) {
    // The close request must succeed first; after that the process must end within timeoutMs with
    // a normal exit and code 0.
    const QJsonObject answer = m_ui.close();
    if (!answer.value("ok").toBool()) {
        *error = QStringLiteral("close: ") + describe(answer);
        return false;
    }
    if (!m_process.waitForFinished(timeoutMs)) {
        *error = QStringLiteral("velmoran still runs %1 ms after its window closed").arg(timeoutMs);
        return false;
    }
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        *error = QStringLiteral("velmoran ended with status %1").arg(m_process.exitCode());
        return false;
    }
    return true;
}

void AppProcess::kill() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Thanks to setsid in the child, the process id is also the id of its process group, so a
    // negative pid signals the bus, keyring, Xvfb and the app together.
    const auto group = pid_t(m_process.processId());
    ::kill(-group, SIGTERM);
    // The group gets 3 s after SIGTERM, then SIGKILL, then another 3 s to be reaped.
    if (!m_process.waitForFinished(3000)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished(3000);
    }
}

} // namespace velmoran::e2e
