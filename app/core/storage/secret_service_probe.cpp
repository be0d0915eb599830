/*
 * Reports whether a Secret Service can answer on a D-Bus connection, without starting it. A
 * disconnected bus, or one without a bus interface, gives false. Otherwise the name counts if it
 * is owned now or is listed as activatable. The session-bus variant only passes the session
 * connection through.
 */
#include "core/storage/secret_service_probe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>

namespace velmoran {
namespace {
const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");
}

bool SecretServiceProbe::isAvailable(const QDBusConnection &bus) {
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    // A failed call gives an invalid reply and is treated like an unowned name, so the activatable
    // list is still checked.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(secretServiceName);
    if (registered.isValid() && registered.value()) {
        return true;
    }
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(secretServiceName);
}

bool SecretServiceProbe::isAvailableOnSessionBus() {
    return isAvailable(QDBusConnection::sessionBus());
}

} // namespace velmoran
