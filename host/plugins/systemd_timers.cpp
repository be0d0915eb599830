/*
 * Schedules reminders as transient units in the user's systemd manager over D-Bus. start builds a
 * .timer and an auxiliary .service with the same base name from the id and token, so the timer
 * activates that service, which runs the executable in reminder mode. stop asks the manager to
 * stop the timer. Both calls are asynchronous, each tracked by a watcher parented to this object,
 * and only start reports back. The constructor registers the structure types before any message
 * needs them.
 */
#include "plugins/systemd_timers.h"

#include "plugins/reminder_schedule.h"
#include "plugins/systemd_unit_types.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QLoggingCategory>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcTimers, "velmoran.notifications")

constexpr int callTimeoutMs = 10000;
// Matches the six-digit ids the reminder command accepts.
constexpr int maxId = 999999;
const QString objectPath = QStringLiteral("/org/freedesktop/systemd1");
const QString managerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
// The error the manager returns when a unit of that name is already loaded.
const QString unitExists = QStringLiteral("org.freedesktop.systemd1.UnitExists");

QDBusMessage managerCall(const QString &method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(SystemdTimers::service), objectPath,
                                          managerInterface, method);
}

SystemdProperty unitProperty(const QString &name, const QVariant &value) {
    // Wrapping in QDBusVariant makes the value marshal as a variant, giving the (sv) pair the
    // manager expects.
    return SystemdProperty{name, QDBusVariant(value)};
}

} // namespace

SystemdTimers::SystemdTimers(QString executable, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_executable(std::move(executable)), m_bus(std::move(bus)) {
    registerSystemdUnitTypes();
}

bool SystemdTimers::available(const QDBusConnection &bus) {
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    const QDBusReply<bool> registered =
        bus.interface()->isServiceRegistered(QString::fromLatin1(service));
    // An invalid reply, such as when the bus daemon does not answer, counts as unavailable.
    return registered.isValid() && registered.value();
}

QString SystemdTimers::unitBase(int id, const QString &token) {
    // Built only from a number and eight hex digits: nothing a stored value says can reach
    // the manager as another unit's name.
    if (id < 0 || id > maxId || !ReminderSchedule::isToken(token)) {
        return {};
    }
    // For id 42 and token "00001a2b" this gives velmoran-reminder-42-00001a2b.
    return QStringLiteral("velmoran-reminder-%1-%2").arg(id).arg(token);
}

QString SystemdTimers::calendarOf(const QDateTime &at) {
    // A local 14:30:00 at UTC+02:00 is written as 12:30:00 UTC after the date.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

void SystemdTimers::start(const PendingNotification &reminder, const QString &token,
                          std::function<void(bool)> done) {
    const QString base = unitBase(reminder.id, token);
    if (base.isEmpty() || m_executable.isEmpty()) {
        // Reported synchronously, before any bus traffic.
        done(false);
        return;
    }
    // The command is an argv, never a shell line; the id is the number we validated.
    const SystemdExecCommands command{SystemdExecCommand{
        m_executable, {m_executable, QStringLiteral("--show-reminder"), QString::number(reminder.id)},
        false}};
    // Persistent fires at the next start a timer missed while the manager was down. An
    // AccuracyUSec of one second avoids systemd's coarser default. RemainAfterElapse false unloads
    // the timer once it has fired.
    const SystemdProperties timer{
        unitProperty(QStringLiteral("Description"), QStringLiteral("Velmoran subscription reminder")),
        unitProperty(QStringLiteral("OnCalendar"), calendarOf(reminder.at)),
        unitProperty(QStringLiteral("Persistent"), true),
        unitProperty(QStringLiteral("AccuracyUSec"), QVariant::fromValue(quint64(1000000))),
        unitProperty(QStringLiteral("RemainAfterElapse"), false),
    };
    const SystemdAuxUnits aux{SystemdAuxUnit{
        base + QStringLiteral(".service"),
        {unitProperty(QStringLiteral("Description"), QStringLiteral("Velmoran subscription reminder")),
         unitProperty(QStringLiteral("ExecStart"), QVariant::fromValue(command))}}};
    QDBusMessage call = managerCall(QStringLiteral("StartTransientUnit"));
    // Mode "fail" makes the manager refuse the start rather than replace a conflicting queued job.
    call << base + QStringLiteral(".timer") << QStringLiteral("fail") << QVariant::fromValue(timer)
         << QVariant::fromValue(aux);
    // The watcher is a child of this object. If the object is destroyed first, the reply is
    // dropped and done is never called.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [base, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                // A timeout, or any error other than UnitExists, counts as failure.
                const bool ok = !finished->isError() || finished->error().name() == unitExists;
                if (!ok) {
                    qCWarning(lcTimers).noquote()
                        << "timer" << base << "refused:" << finished->error().message();
                }
                done(ok);
            });
}

void SystemdTimers::stop(int id, const QString &token) {
    const QString base = unitBase(id, token);
    if (base.isEmpty()) {
        return;
    }
    QDBusMessage call = managerCall(QStringLiteral("StopUnit"));
    call << base + QStringLiteral(".timer") << QStringLiteral("replace");
    // The outcome is not reported; the watcher only frees itself.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [](QDBusPendingCallWatcher *finished) { finished->deleteLater(); });
}

} // namespace velmoran
