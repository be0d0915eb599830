#pragma once

#include "app_process.h"
#include "app_profile.h"
#include "dev_backend.h"

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace velmoran::e2e {

// Everything one journey runs against: the stand-in backend (default seed plus the journey's
// accounts), profiles and their running programs; on failure it keeps screenshots and logs
// under the build tree.
class JourneyRig final {
public:
    // `accounts` are added to the default seed (e-mail, password, plan, days).
    explicit JourneyRig(QString journey, QJsonArray accounts = {});
    ~JourneyRig();
    JourneyRig(const JourneyRig &) = delete;
    JourneyRig &operator=(const JourneyRig &) = delete;

    [[nodiscard]] bool startBackend(QString *error);
    [[nodiscard]] DevBackend &backend() { return *m_backend; }

    [[nodiscard]] AppProfile &profile(const QString &name);
    // Starts the profile's velmoran (ending a previous one); `extra` adds to its environment.
    [[nodiscard]] AppProcess *launch(const QString &profile, QString *error,
                                     const QMap<QString, QString> &extra = {});
    [[nodiscard]] AppProcess *app(const QString &profile);
    // Quits the profile's velmoran through its window and forgets it.
    [[nodiscard]] bool quit(const QString &profile, QString *error);
    // Runs `velmoran LINK` for the profile as a second process, which hands the link over to
    // the running one and leaves.
    [[nodiscard]] bool openLink(const QString &profile, const QString &link, QString *error);

    // Reads the QR code on the profile's screen from a screenshot, as a phone camera would;
    // empty (with the reason) when none can be read.
    [[nodiscard]] QString scanQrCode(const QString &profile, QString *error);

    // Screenshots of every running program and copies of the logs, under
    // <build>/tests/e2e/artifacts/<journey>/<step>-…
    void saveFailureArtifacts(const QString &step);

private:
    QString m_journey;
    QTemporaryDir m_root;
    std::unique_ptr<DevBackend> m_backend;
    std::map<QString, std::unique_ptr<AppProfile>> m_profiles;
    std::map<QString, std::unique_ptr<AppProcess>> m_apps;
};

} // namespace velmoran::e2e
