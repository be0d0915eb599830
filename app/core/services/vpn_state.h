#pragma once

#include "core/models/server.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmoran {

// Where the tunnel stands. The order matters: screens pick colours and texts by index.
namespace VpnStatus {
Q_NAMESPACE
QML_ELEMENT
enum Value { Disconnected, Connecting, Connected, Disconnecting };
Q_ENUM_NS(Value)
} // namespace VpnStatus

// The connection as every VPN screen sees it. Immutable; each change publishes a new record.
class VpnState final {
    Q_GADGET
    Q_PROPERTY(int status READ statusIndex CONSTANT)
    Q_PROPERTY(bool hasServer READ hasServer CONSTANT)
    Q_PROPERTY(QVariant connectedServer READ serverVariant CONSTANT)
    Q_PROPERTY(QVariant connectedAt READ connectedAtVariant CONSTANT)
    Q_PROPERTY(QString error READ errorOrEmpty CONSTANT)
    Q_PROPERTY(QString switchNotice READ switchNoticeOrEmpty CONSTANT)

public:
    // A change names the fields it sets. Status, server and time keep their old values when not
    // named, so a copy never clears them; error and notice are one-shot and clear unless named.
    struct Change {
        std::optional<VpnStatus::Value> status;
        std::optional<Server> connectedServer;
        std::optional<QDateTime> connectedAt;
        std::optional<QString> error;
        std::optional<QString> switchNotice;
    };

    VpnState() = default;

    [[nodiscard]] VpnState copyWith(const Change &change) const;

    [[nodiscard]] VpnStatus::Value status() const noexcept { return m_status; }
    [[nodiscard]] const std::optional<Server> &connectedServer() const noexcept {
        return m_connectedServer;
    }
    [[nodiscard]] const std::optional<QDateTime> &connectedAt() const noexcept {
        return m_connectedAt;
    }
    [[nodiscard]] const std::optional<QString> &error() const noexcept { return m_error; }
    [[nodiscard]] const std::optional<QString> &switchNotice() const noexcept {
        return m_switchNotice;
    }
    [[nodiscard]] bool hasServer() const noexcept { return m_connectedServer.has_value(); }
    [[nodiscard]] int statusIndex() const noexcept { return int(m_status); }

private:
    [[nodiscard]] QVariant serverVariant() const;
    [[nodiscard]] QVariant connectedAtVariant() const;
    [[nodiscard]] QString errorOrEmpty() const { return m_error.value_or(QString()); }
    [[nodiscard]] QString switchNoticeOrEmpty() const { return m_switchNotice.value_or(QString()); }

    VpnStatus::Value m_status = VpnStatus::Disconnected;
    std::optional<Server> m_connectedServer;
    std::optional<QDateTime> m_connectedAt;
    std::optional<QString> m_error;
    std::optional<QString> m_switchNotice;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::VpnState)
