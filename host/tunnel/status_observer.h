#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace velmoran {

// The two triggers that make the host read the tunnel status: a watch on the extension's status
// directory (the notification) and a poll that backs it up until the status settles.
class StatusObserver final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPollInterval{500};

    explicit StatusObserver(QObject *parent = nullptr);

    // (Re)installs both triggers for the status file in `directory`.
    void observe(const QString &directory, const QString &statusFile);
    void stopPolling();
    [[nodiscard]] bool isPolling() const { return m_poll.isActive(); }
    [[nodiscard]] bool isWatching() const { return !m_watcher.directories().isEmpty(); }

    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

Q_SIGNALS:
    void statusMayHaveChanged();

private:
    void onFileSystemChange();

    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    QString m_statusFile;
    std::chrono::milliseconds m_pollInterval = defaultPollInterval;
};

} // namespace velmoran
