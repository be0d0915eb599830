#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace velmoran {

// The tunnel's status with the raw values App's platform reports (0 invalid ... 5 disconnecting).
enum class TunnelStatus : int {
    Invalid = 0,
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reasserting = 4,
    Disconnecting = 5,
};

// The word the extension writes to its status file; nothing for an unknown word.
[[nodiscard]] std::optional<TunnelStatus> tunnelStatusFromWord(QStringView word);

// The text the bridge's "status" answers: only connecting and connected are told apart.
[[nodiscard]] QString tunnelStatusText(TunnelStatus status);

} // namespace velmoran
