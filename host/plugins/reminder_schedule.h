#pragma once

#include "core/platform/local_notifications.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmoran {

// The schedule file of local notifications (0600, replaced atomically), shared by the running
// application and `velmoran --show-reminder`: each change reads it afresh, so neither writes
// back what the other has removed.
class ReminderSchedule final {
public:
    struct Entry {
        PendingNotification notification;
        // Names the systemd timer of this scheduling; empty when kept by an in-process timer.
        QString token;
    };

    explicit ReminderSchedule(QString path);

    [[nodiscard]] static QString defaultPath();
    [[nodiscard]] const QString &path() const noexcept { return m_path; }

    // Unreadable or malformed entries are left out; so are tokens that could name anything
    // other than our own timers.
    [[nodiscard]] QList<Entry> load() const;
    [[nodiscard]] std::optional<Entry> find(int id) const;
    [[nodiscard]] bool save(const QList<Entry> &entries) const;
    // Removes the entry; returns it when there was one.
    std::optional<Entry> take(int id) const;

    // A fresh random token: eight lower-case hexadecimal digits.
    [[nodiscard]] static QString newToken();
    [[nodiscard]] static bool isToken(const QString &text);

private:
    QString m_path;
};

} // namespace velmoran
