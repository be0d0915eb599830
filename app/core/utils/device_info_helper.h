#pragma once

#include <QString>

#include <functional>

namespace velmoran {

// The computer's user-visible name: PRETTY_HOSTNAME from machine-info, else the host name.
class DeviceInfoHelper final {
public:
    using HostNameSource = std::function<QString()>;

    static constexpr const char *unknownDevice = "Unknown Device";

    // Sources are injectable so tests need not touch /etc.
    explicit DeviceInfoHelper(QString machineInfoPath = QStringLiteral("/etc/machine-info"),
                              HostNameSource hostName = {});

    // Read afresh on every call; never fails: anything unusable gives "Unknown Device".
    [[nodiscard]] QString getDeviceName() const;

    // The value of PRETTY_HOSTNAME in machine-info text (shell-style assignment, optionally
    // quoted); empty when absent.
    [[nodiscard]] static QString prettyHostName(const QByteArray &machineInfo);

private:
    [[nodiscard]] QString readPrettyHostName() const;

    QString m_machineInfoPath;
    HostNameSource m_hostName;
};

} // namespace velmoran
