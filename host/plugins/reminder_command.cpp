/*
 * Runs the reminder command-line mode. It finds the option's argument and accepts only a short
 * decimal id. It then looks the reminder up in the schedule, removes it and shows it through a
 * blocking session-bus call. Each outcome maps to a process exit code.
 */
#include "plugins/reminder_command.h"

#include "plugins/linux_notifications.h"
#include "plugins/reminder_schedule.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTextStream>

namespace velmoran {
namespace {
constexpr int notifyTimeoutMs = 5000;
// A timer fires at its moment; one much earlier belongs to another scheduling.
constexpr qint64 earlyToleranceSecs = 300;
} // namespace

std::optional<QString> ReminderCommand::requested(const QStringList &arguments) {
    const qsizetype at = arguments.indexOf(QString::fromLatin1(option));
    // Index 0 is the program itself, so the option only counts from index 1. An option given last
    // yields an empty string, which parseId rejects.
    if (at < 1) {
        return std::nullopt;
    }
    return at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

std::optional<int> ReminderCommand::parseId(const QString &text) {
    // One to six digits: leading zeros pass ("007" gives 7) and the largest id is 999999.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,6}\\z"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    return text.toInt();
}

int ReminderCommand::run(const QString &idText, const ReminderSchedule &schedule,
                         const QDateTime &now) {
    QTextStream err(stderr);
    const std::optional<int> id = parseId(idText);
    if (!id) {
        err << "velmoran: no such reminder" << Qt::endl;
        return BadId;
    }
    const auto entry = schedule.find(*id);
    // A missing entry, or one due more than 300 s ahead, ends cleanly and the entry is kept. For a
    // reminder at 12:00, a run at 11:54 is 360 s early and leaves; a run at 11:56 goes on.
    if (!entry || now.secsTo(entry->notification.at) > earlyToleranceSecs) {
        return Shown;
    }
    schedule.take(*id); // shown once, whatever happens next
    const QDateTime subscriptionEnd =
        QDateTime::fromString(entry->notification.payload, Qt::ISODateWithMs);
    // A payload that parses as an ISO date is the subscription's end. An empty or other payload
    // never suppresses the reminder.
    if (subscriptionEnd.isValid() && subscriptionEnd <= now) {
        return Shown;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage reply = bus.call(
        LinuxNotifications::notifyMessage(entry->notification.title, entry->notification.body),
        QDBus::Block, notifyTimeoutMs);
    // Any error reply, the 5 s timeout included, gives NotShown. The entry is already removed, so
    // it is not tried again.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        err << "velmoran: reminder not shown: " << reply.errorMessage() << Qt::endl;
        return NotShown;
    }
    return Shown;
}

} // namespace velmoran
