#pragma once

#include <QProcess>
#include <QString>

namespace velmoran::testing {

// A D-Bus session bus of the test's own (a dbus-daemon it starts), made the process's session
// bus; the daemon ends with the object.
class PrivateSessionBus final {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it; false when it did not start.
    [[nodiscard]] bool start();
    void stop();
    [[nodiscard]] const QString &address() const noexcept { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace velmoran::testing
