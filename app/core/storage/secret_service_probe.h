#pragma once

class QDBusConnection;

namespace velmoran {

// Whether a Secret Service can answer on a bus: the name is owned now or can be started.
class SecretServiceProbe final {
public:
    SecretServiceProbe() = delete;

    [[nodiscard]] static bool isAvailable(const QDBusConnection &bus);
    [[nodiscard]] static bool isAvailableOnSessionBus();
};

} // namespace velmoran
