#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QVariantMap>

namespace velmoran {

// The layout of a com.canonical.dbusmenu menu: (ia{sv}av), children nested in variants.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// One item's properties: (ia{sv}).
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// One icon image of a StatusNotifierItem: (iiay), ARGB32 in network byte order.
struct DBusIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusIconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusIconPixmap &pixmap);

// Makes the types known to QtDBus; safe to call more than once.
void registerDBusMenuTypes();

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(velmoran::DBusMenuItemProperties)
Q_DECLARE_METATYPE(velmoran::DBusIconPixmap)
