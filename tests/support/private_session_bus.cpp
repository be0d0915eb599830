/*
 * Starts a dbus-daemon child that prints its address as its first line of output. It reads that
 * line and exports it as this process's session bus address.
 */
#include "private_session_bus.h"

namespace velmoran::testing {

PrivateSessionBus::~PrivateSessionBus() {
    stop();
}

bool PrivateSessionBus::start() {
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    // Waits up to 5 s for the address line; no output means failure.
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000)) {
        return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    if (m_address.isEmpty()) {
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

void PrivateSessionBus::stop() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

} // namespace velmoran::testing
