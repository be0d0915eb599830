#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

namespace velmoran::e2e {

// One user's computer, as far as velmoran sees it: a home and XDG directories of its own, a
// keyring password, and the tunnel files in its shared container.
class AppProfile final {
public:
    AppProfile(QString name, const QString &root);
    ~AppProfile();
    AppProfile(const AppProfile &) = delete;
    AppProfile &operator=(const AppProfile &) = delete;

    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const QString &directory() const { return m_directory; }
    [[nodiscard]] QString logPath() const;

    // What velmoran runs with: this profile's directories, every outside address on loopback,
    // the fake tunnel extension, and no desktop session (the launcher brings its own).
    [[nodiscard]] QProcessEnvironment environment(const QString &backendUrl,
                                                  const QString &geoipUrl) const;

    [[nodiscard]] QString containerPath() const;
    // The extension's status word, its pid and the start options the host gave it.
    [[nodiscard]] QString tunnelStatus() const;
    [[nodiscard]] qint64 tunnelPid() const;
    [[nodiscard]] QJsonObject tunnelOptions() const;
    // Ends a fake extension left running by this profile.
    void stopTunnel();

private:
    QString m_name;
    QString m_directory;
};

} // namespace velmoran::e2e
