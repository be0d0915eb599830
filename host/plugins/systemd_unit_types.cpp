/*
 * Teaches QtDBus the structures used to start transient units. Each operator pair writes or reads
 * the fields inside one D-Bus structure, giving the signatures (sv), (sa(sv)) and (sasb). Writing
 * and reading must list the fields in the same order, since that order defines the signature.
 */
#include "plugins/systemd_unit_types.h"

#include <QDBusMetaType>

namespace velmoran {

QDBusArgument &operator<<(QDBusArgument &argument, const SystemdProperty &property) {
    argument.beginStructure();
    // The QDBusVariant marshals as a variant, so a property of any type fits the v.
    argument << property.name << property.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdProperty &property) {
    argument.beginStructure();
    argument >> property.name >> property.value;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SystemdAuxUnit &unit) {
    argument.beginStructure();
    argument << unit.name << unit.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdAuxUnit &unit) {
    argument.beginStructure();
    argument >> unit.name >> unit.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SystemdExecCommand &command) {
    argument.beginStructure();
    argument << command.path << command.argv << command.ignoreFailure;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SystemdExecCommand &command) {
    argument.beginStructure();
    argument >> command.path >> command.argv >> command.ignoreFailure;
    argument.endStructure();
    return argument;
}

void registerSystemdUnitTypes() {
    // A function-local static runs its initialiser once, even when first calls race. The lists are
    // registered too, so they marshal as arrays of the structures.
    static const bool registered = [] {
        qDBusRegisterMetaType<SystemdProperty>();
        qDBusRegisterMetaType<SystemdProperties>();
        qDBusRegisterMetaType<SystemdAuxUnit>();
        qDBusRegisterMetaType<SystemdAuxUnits>();
        qDBusRegisterMetaType<SystemdExecCommand>();
        qDBusRegisterMetaType<SystemdExecCommands>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace velmoran
