#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace velmoran {

class StatusNotifierAdaptor;
class DBusMenuAdaptor;

// The tray icon shown while the window is closed and the tunnel stays up: a StatusNotifierItem
// on the session bus with the menu "Открыть" / "Выйти". Built on QtDBus, which the host loads
// anyway for notifications, so the start-up pays for no widget library.
class TrayIcon final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *itemPath = "/StatusNotifierItem";
    static constexpr const char *menuPath = "/MenuBar";
    static constexpr int openItemId = 1;
    static constexpr int quitItemId = 2;

    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // True when a tray (a StatusNotifierWatcher) took the icon.
    bool show();
    void hide();
    [[nodiscard]] bool isShown() const noexcept { return m_shown; }
    [[nodiscard]] QString serviceName() const;

Q_SIGNALS:
    void openRequested();
    void quitRequested();

private:
    friend class StatusNotifierAdaptor;
    friend class DBusMenuAdaptor;
    void menuClicked(int id);

    bool m_shown = false;
};

} // namespace velmoran
