#pragma once

#include "core/platform/local_notifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace velmoran {

// Reminders kept by the user's service manager: one transient timer per reminder
// (velmoran-reminder-ID-TOKEN.timer, OnCalendar at the reminder's instant, Persistent) whose
// service runs `EXECUTABLE --show-reminder ID`. They fire whether or not the application runs.
class SystemdTimers final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *service = "org.freedesktop.systemd1";

    explicit SystemdTimers(QString executable, QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject *parent = nullptr);

    // Whether a user manager answers on the bus.
    [[nodiscard]] static bool available(const QDBusConnection &bus);

    // Unit name without suffix; empty when the id or token could name anything but our own.
    [[nodiscard]] static QString unitBase(int id, const QString &token);
    // "YYYY-MM-DD HH:MM:SS UTC": the instant, whatever the manager's time zone.
    [[nodiscard]] static QString calendarOf(const QDateTime &at);

    // Asks for the timer; `done(false)` when the manager refused it or did not answer. A timer
    // that already exists (left from this login) counts as started.
    void start(const PendingNotification &reminder, const QString &token,
               std::function<void(bool)> done);
    void stop(int id, const QString &token);

private:
    QString m_executable;
    QDBusConnection m_bus;
};

} // namespace velmoran
