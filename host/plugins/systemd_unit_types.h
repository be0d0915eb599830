#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace velmoran {

// The shapes systemd's StartTransientUnit takes on the bus.

// One unit property: (sv).
struct SystemdProperty {
    QString name;
    QDBusVariant value;
};
using SystemdProperties = QList<SystemdProperty>;

// A further unit started with the main one: (sa(sv)).
struct SystemdAuxUnit {
    QString name;
    SystemdProperties properties;
};
using SystemdAuxUnits = QList<SystemdAuxUnit>;

// One ExecStart command: (sasb), the program, its whole argv, and whether failure is ignored.
struct SystemdExecCommand {
    QString path;
    QStringList argv;
    bool ignoreFailure = false;
};
using SystemdExecCommands = QList<SystemdExecCommand>;

QDBusArgument &operator<<(QDBusArgument &argument, const SystemdProperty &property);
const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdProperty &property);
QDBusArgument &operator<<(QDBusArgument &argument, const SystemdAuxUnit &unit);
const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdAuxUnit &unit);
QDBusArgument &operator<<(QDBusArgument &argument, const SystemdExecCommand &command);
const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdExecCommand &command);

// Makes the types known to QtDBus; safe to call more than once.
void registerSystemdUnitTypes();

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::SystemdProperty)
Q_DECLARE_METATYPE(velmoran::SystemdAuxUnit)
Q_DECLARE_METATYPE(velmoran::SystemdExecCommand)
