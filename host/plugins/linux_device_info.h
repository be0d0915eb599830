#pragma once

#include "core/platform/device_info.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace velmoran {

// The computer's name as the desktop shows it: PRETTY_HOSTNAME from /etc/machine-info, else the
// host name, else "Unknown Device". The one place this rule lives; App asks through the plug-in.
class LinuxDeviceInfo final : public DeviceInfo {
public:
    using HostNameSource = std::function<QString()>;

    // Sources are injectable so tests need not touch /etc.
    explicit LinuxDeviceInfo(QString machineInfoPath = QStringLiteral("/etc/machine-info"),
                             HostNameSource hostName = {});

    // Read afresh on every call; never fails.
    [[nodiscard]] QString computerName() const override;

    // The value of PRETTY_HOSTNAME in machine-info text (shell-style assignment, optionally
    // quoted); empty when absent.
    [[nodiscard]] static QString prettyHostName(const QByteArray &machineInfo);

private:
    [[nodiscard]] QString readPrettyHostName() const;

    QString m_machineInfoPath;
    HostNameSource m_hostName;
};

} // namespace velmoran
