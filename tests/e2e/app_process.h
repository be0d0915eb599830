#pragma once

#include "automation_client.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace velmoran::e2e {

class AppProfile;

// The real velmoran of one profile, started as a user's session would run it: its own D-Bus
// session with an unlocked gnome-keyring-daemon (a real Secret Service), under Xvfb, with the
// automation interface on a free loopback port.
class AppProcess final {
public:
    static constexpr int startLimitMs = 20000;

    AppProcess(const AppProfile &profile, QProcessEnvironment environment);
    ~AppProcess();
    AppProcess(const AppProcess &) = delete;
    AppProcess &operator=(const AppProcess &) = delete;

    // Starts it and connects to its automation interface.
    [[nodiscard]] bool start(QString *error);
    [[nodiscard]] AutomationClient &ui() { return m_ui; }
    [[nodiscard]] bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // Closes the window as the user would and waits for the whole session to end.
    [[nodiscard]] bool quit(int timeoutMs, QString *error);
    // Ends the whole session at once (its own process group).
    void kill();

private:
    QProcess m_process;
    AutomationClient m_ui;
};

} // namespace velmoran::e2e
