#pragma once

#include "core/utils/result.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

namespace velmoran {

// Where the automation interface listens: a loopback address and a port (0 picks a free one).
// The interface exists only when `--automation HOST:PORT` or VELMORAN_AUTOMATION asks for it.
struct AutomationAddress final {
    static constexpr const char *argument = "--automation";
    static constexpr const char *variable = "VELMORAN_AUTOMATION";

    QHostAddress host;
    quint16 port = 0;

    // "127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT"; anything off loopback is refused.
    [[nodiscard]] static Result<AutomationAddress> parse(const QString &text);
    // The requested address text: the command line wins over the environment; nothing when
    // neither asks.
    [[nodiscard]] static std::optional<QString> requested(const QStringList &arguments,
                                                          const QProcessEnvironment &environment);
    // The arguments without the switch and its value, so the value is not taken for a link.
    [[nodiscard]] static QStringList withoutSwitch(const QStringList &arguments);
};

} // namespace velmoran
