#pragma once

#include <QByteArray>
#include <QString>

namespace velmoran::tests {

// What the app hands the host for a configuration answer of the backend: the configuration
// decoded and patched by the app's own code, as start options {"config", "serverIp"}.
class ClientStartOptions final {
public:
    // `answer` is the raw body of GET /api/config. Empty when it holds no configuration.
    [[nodiscard]] static QByteArray fromConfigAnswer(const QByteArray &answer);
};

} // namespace velmoran::tests
