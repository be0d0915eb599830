#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmoran {

class ReminderSchedule;

// `velmoran --show-reminder ID`, run by the reminder's timer: shows the reminder from the
// schedule file and leaves, without a window and without touching a running instance.
class ReminderCommand final {
public:
    static constexpr const char *option = "--show-reminder";
    enum ExitCode { Shown = 0, BadId = 2, NotShown = 1 };

    // The text after the option, when the command line asks for a reminder.
    [[nodiscard]] static std::optional<QString> requested(const QStringList &arguments);
    // Strictly a small decimal number: anything else names no reminder.
    [[nodiscard]] static std::optional<int> parseId(const QString &text);

    // Nothing is shown, and the exit is still clean, for a reminder that was cancelled, is not
    // yet due (a timer left from a replaced scheduling) or speaks of a subscription already over.
    [[nodiscard]] static int run(const QString &idText, const ReminderSchedule &schedule,
                                 const QDateTime &now = QDateTime::currentDateTime());
};

} // namespace velmoran
