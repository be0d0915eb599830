/*
 * Marshals the menu layout, item-property and icon-pixmap structures to and from D-Bus arguments.
 * registerDBusMenuTypes must run before any of them crosses the bus, because it registers the
 * structures and their lists with Qt's D-Bus type system.
 */
#include "dbus_menu_types.h"

#include <QDBusMetaType>
#include <QDBusVariant>

namespace velmoran {

// A layout item goes out as a structure of id, properties and an array of variants. Each child is
// wrapped in a variant holding another layout item, so the tree nests through variants by
// recursion into this operator.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children) {
        argument << QDBusVariant(QVariant::fromValue(child));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The children are cleared first so that a reused item keeps none of its old ones. Each variant is
// cast back into a layout item, which recurses into this operator.
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

// Width, height and raw bytes must be read in the same order they are written.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusIconPixmap &pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusIconPixmap &pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// The lists are registered separately because they cross the bus as arrays of these structures.
void registerDBusMenuTypes() {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<DBusIconPixmap>();
    qDBusRegisterMetaType<QList<DBusIconPixmap>>();
}

} // namespace velmoran
