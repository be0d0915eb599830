#include "tunnel/status_observer.h"

#include <QFileInfo>

namespace velmoran {

StatusObserver::StatusObserver(QObject *parent) : QObject(parent) {
    m_poll.setTimerType(Qt::CoarseTimer);
    connect(&m_poll, &QTimer::timeout, this, &StatusObserver::statusMayHaveChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &StatusObserver::onFileSystemChange);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
            &StatusObserver::onFileSystemChange);
}

void StatusObserver::observe(const QString &directory, const QString &statusFile) {
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty()) {
        m_watcher.removePaths(watched);
    }
    m_statusFile = statusFile;
    // The extension replaces its status file by renaming: the directory sees every new word.
    m_watcher.addPath(directory);
    if (QFileInfo::exists(statusFile)) {
        m_watcher.addPath(statusFile);
    }
    m_poll.stop();
    m_poll.start(m_pollInterval);
}

void StatusObserver::stopPolling() {
    m_poll.stop();
}

void StatusObserver::onFileSystemChange() {
    // A renamed-over file drops its watch; follow the new one (written in place too).
    if (!m_statusFile.isEmpty() && !m_watcher.files().contains(m_statusFile) &&
        QFileInfo::exists(m_statusFile)) {
        m_watcher.addPath(m_statusFile);
    }
    Q_EMIT statusMayHaveChanged();
}

} // namespace velmoran
