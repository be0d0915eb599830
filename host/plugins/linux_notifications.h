#pragma once

#include "core/platform/local_notifications.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

namespace velmoran {

// Notifications through org.freedesktop.Notifications on the session bus. Scheduled ones are
// kept in a small file and re-armed at the next start, so a reminder whose moment passed while
// the application was closed is shown at that start.
class LinuxNotifications final : public QObject, public LocalNotifications {
    Q_OBJECT

public:
    explicit LinuxNotifications(QString scheduleFile = defaultScheduleFile(), QObject *parent = nullptr);

    [[nodiscard]] static QString defaultScheduleFile();

    bool show(int id, const QString &title, const QString &body) override;
    bool schedule(int id, const QDateTime &at, const QString &title, const QString &body) override;
    void cancel(int id) override;
    [[nodiscard]] QList<int> scheduledIds() const override;

private:
    struct Entry {
        QDateTime at;
        QString title;
        QString body;
        std::shared_ptr<QTimer> timer;
    };

    void restore();
    void arm(int id, Entry &entry);
    void fire(int id);
    bool save() const;

    QString m_scheduleFile;
    QHash<int, Entry> m_scheduled;
};

} // namespace velmoran
