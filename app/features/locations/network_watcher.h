#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

namespace velmoran {

// The locations screen's watch for the network while its list failed to load: every interval
// it resolves the reachability host (2 s at most) and says `online` when an address comes back.
// It belongs to its screen: once the screen (and with it the watcher) is gone, a lookup still
// under way says nothing.
// Not final: QML creates it through a derived wrapper.
class NetworkWatcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whether the list holder holds an error; a tick without one stops the watch.
    Q_PROPERTY(bool failed READ failed WRITE setFailed NOTIFY failedChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit NetworkWatcher(QObject *parent = nullptr);

    [[nodiscard]] bool failed() const noexcept { return m_failed; }
    void setFailed(bool failed);
    [[nodiscard]] int interval() const { return m_timer.interval(); }
    void setInterval(int milliseconds);
    [[nodiscard]] bool running() const { return m_timer.isActive(); }

    // Starts the watch, replacing a running one.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void failedChanged();
    void intervalChanged();
    void runningChanged();
    // The reachability host resolved while the list was in error: time to refetch.
    void online();

private:
    void tick();
    [[nodiscard]] QCoro::Task<> lookUp();

    QTimer m_timer;
    bool m_failed = false;
    bool m_lookingUp = false;
};

} // namespace velmoran
