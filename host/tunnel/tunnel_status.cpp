/*
 * Converts between the status word the tunnel extension writes to its status file and
 * TunnelStatus, and from TunnelStatus to the reduced text that is reported as "status".
 */
#include "tunnel/tunnel_status.h"

#include <array>
#include <utility>

namespace velmoran {

std::optional<TunnelStatus> tunnelStatusFromWord(QStringView word) {
    static constexpr std::array<std::pair<const char16_t *, TunnelStatus>, 6> words{{
        {u"invalid", TunnelStatus::Invalid},
        {u"disconnected", TunnelStatus::Disconnected},
        {u"connecting", TunnelStatus::Connecting},
        {u"connected", TunnelStatus::Connected},
        {u"reasserting", TunnelStatus::Reasserting},
        {u"disconnecting", TunnelStatus::Disconnecting},
    }};
    // Whitespace such as a trailing newline is ignored, but matching is exact and case-sensitive,
    // so "connected\n" gives Connected while "Connected" gives nothing.
    const QStringView trimmed = word.trimmed();
    for (const auto &[text, status] : words) {
        if (trimmed == QStringView(text)) {
            return status;
        }
    }
    return std::nullopt;
}

QString tunnelStatusText(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::Connecting:
        return QStringLiteral("connecting");
    case TunnelStatus::Connected:
        return QStringLiteral("connected");
    // Invalid, Disconnected, Reasserting and Disconnecting all collapse to "disconnected".
    default:
        return QStringLiteral("disconnected");
    }
}

} // namespace velmoran
