/*
 * Works out the computer name. It reads up to 64 KiB of the machine-info file and takes the first
 * PRETTY_HOSTNAME line, undoing its shell quoting and trimming it. If that gives nothing, it uses
 * the injected host-name source, and if that is empty too, a fixed unknown-device label.
 */
#include "plugins/linux_device_info.h"

#include "core/utils/device_info_helper.h"

#include <QFile>
#include <QList>
#include <QSysInfo>

namespace velmoran {
namespace {

// A longer file is read only up to 64 KiB; lines beyond that are never searched.
constexpr qint64 machineInfoLimit = 64 * 1024;

// Undoes shell quoting of one assignment value: '...' literally, "..." and bare text with
// backslash escapes.
QString unquote(const QByteArray &raw) {
    QByteArray value = raw.trimmed();
    // Inside single quotes the contents are taken literally, backslashes included.
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\'')) {
        return QString::fromUtf8(value.mid(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
    }
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash makes the next byte literal, and a lone trailing backslash is kept. Example:
        // "My \"Box\"" becomes My "Box".
        if (value.at(i) == '\\' && i + 1 < value.size()) {
            ++i;
        }
        out.append(value.at(i));
    }
    return QString::fromUtf8(out);
}

} // namespace

LinuxDeviceInfo::LinuxDeviceInfo(QString machineInfoPath, HostNameSource hostName)
    : m_machineInfoPath(std::move(machineInfoPath)), m_hostName(std::move(hostName)) {
    // An empty source is replaced with the system host name, so m_hostName is always callable.
    if (!m_hostName) {
        m_hostName = [] { return QSysInfo::machineHostName(); };
    }
}

QString LinuxDeviceInfo::prettyHostName(const QByteArray &machineInfo) {
    const QList<QByteArray> lines = machineInfo.split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("PRETTY_HOSTNAME=")) {
            // Only the first matching line counts; the text after the 16-character prefix is
            // unquoted and then trimmed again.
            return unquote(trimmed.mid(int(sizeof("PRETTY_HOSTNAME=") - 1))).trimmed();
        }
    }
    return {};
}

QString LinuxDeviceInfo::readPrettyHostName() const {
    QFile file(m_machineInfoPath);
    // A missing or unreadable file counts as having no pretty name, so the host name is used
    // instead.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return prettyHostName(file.read(machineInfoLimit));
}

QString LinuxDeviceInfo::computerName() const {
    const QString pretty = readPrettyHostName();
    if (!pretty.isEmpty()) {
        return pretty;
    }
    const QString host = m_hostName().trimmed();
    return host.isEmpty() ? QString::fromLatin1(DeviceInfoHelper::unknownDevice) : host;
}

} // namespace velmoran
