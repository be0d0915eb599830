/*
 * Owns what one journey runs against, all inside a temporary root: the backend, profiles made
 * lazily by name, and at most one running program per profile name. startBackend() has to succeed
 * first, because launch() and openLink() build each program's environment from the backend's URL.
 * Programs are reached by name through app(); launch() replaces them, quit() forgets them, and
 * saveFailureArtifacts() collects screenshots and logs from all of them.
 */
#include "journey_rig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

namespace velmoran::e2e {

namespace {

// Copies the default seed, overwrites its "accounts" key with the journey's accounts and writes
// seed.json into the backend directory. It returns an empty path on any failure, and the backend
// then starts without --seed.
QString writeSeed(const QString &directory, const QJsonArray &accounts) {
    QFile defaults(QStringLiteral(VELMORAN_DEFAULT_SEED));
    if (!defaults.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonObject seed = QJsonDocument::fromJson(defaults.readAll()).object();
    seed.insert("accounts", accounts);
    QDir().mkpath(directory);
    QFile file(QDir(directory).filePath(QStringLiteral("seed.json")));
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(QJsonDocument(seed).toJson());
    return file.fileName();
}

} // namespace

JourneyRig::JourneyRig(QString journey, QJsonArray accounts) : m_journey(std::move(journey)) {
    const QString backendDirectory = m_root.filePath(QStringLiteral("backend"));
    const QString seed = accounts.isEmpty() ? QString() : writeSeed(backendDirectory, accounts);
    m_backend = std::make_unique<DevBackend>(backendDirectory, seed);
    // Artifacts of an earlier run would mislead.
    QDir(QStringLiteral(E2E_ARTIFACTS) + QLatin1Char('/') + m_journey).removeRecursively();
}

// Ends the programs first, then the profiles they were built from, then the backend, all before
// the temporary root that holds their files is removed.
JourneyRig::~JourneyRig() {
    m_apps.clear();
    m_profiles.clear();
    m_backend.reset();
}

bool JourneyRig::startBackend(QString *error) {
    return m_backend->start(error);
}

AppProfile &JourneyRig::profile(const QString &name) {
    // operator[] inserts an empty slot on first use, so each name gets exactly one profile, kept
    // for the rig's whole life.
    auto &slot = m_profiles[name];
    if (slot == nullptr) {
        slot = std::make_unique<AppProfile>(name, m_root.filePath(QStringLiteral("profiles")));
    }
    return *slot;
}

AppProcess *JourneyRig::launch(const QString &name, QString *error,
                               const QMap<QString, QString> &extra) {
    // Erasing first destroys any earlier program of this name before the new one starts. Entries
    // of `extra` then overwrite same-named variables.
    m_apps.erase(name);
    AppProfile &owner = profile(name);
    QProcessEnvironment environment = owner.environment(m_backend->url(), m_backend->geoipUrl());
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        environment.insert(it.key(), it.value());
    }
    auto process = std::make_unique<AppProcess>(owner, environment);
    // A program that fails to start is not kept. The message becomes "<name>: <reason>; log:
    // <path>".
    if (!process->start(error)) {
        *error = owner.name() + QStringLiteral(": ") + *error + QStringLiteral("; log: ") + owner.logPath();
        return nullptr;
    }
    // The rig keeps ownership. The pointer stays valid until the next launch() or quit() of this
    // name, or until the rig ends.
    AppProcess *started = process.get();
    m_apps[name] = std::move(process);
    return started;
}

AppProcess *JourneyRig::app(const QString &name) {
    const auto found = m_apps.find(name);
    return found == m_apps.end() ? nullptr : found->second.get();
}

bool JourneyRig::quit(const QString &name, QString *error) {
    AppProcess *running = app(name);
    if (running == nullptr) {
        *error = name + QStringLiteral(" is not running");
        return false;
    }
    // The program is forgotten even when it did not end within 10 s.
    const bool ended = running->quit(10000, error);
    m_apps.erase(name);
    return ended;
}

bool JourneyRig::openLink(const QString &name, const QString &link, QString *error) {
    AppProfile &owner = profile(name);
    QProcessEnvironment environment = owner.environment(m_backend->url(), m_backend->geoipUrl());
    // It only hands the link over; it never shows a window.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The second process uses the same profile environment. It counts as success only if it exits
    // on its own within 10 s with code 0; a crash or a non-zero code fails.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setStandardErrorFile(owner.logPath(), QIODevice::Append);
    second.start(QStringLiteral(VELMORAN_BIN), {link});
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished();
        *error = QStringLiteral("the second velmoran did not leave");
        return false;
    }
    if (second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0) {
        *error = QStringLiteral("the second velmoran ended with status %1").arg(second.exitCode());
        return false;
    }
    return true;
}

QString JourneyRig::scanQrCode(const QString &name, QString *error) {
    AppProcess *running = app(name);
    const QString shot = m_root.filePath(name + QStringLiteral("-scan.png"));
    // A sheet may still be sliding in: look again a moment later, a few times at most.
    for (int look = 0; look < 4; ++look) {
        if (look > 0) {
            QThread::msleep(300);
        }
        if (running == nullptr || !running->ui().screenshot(shot)) {
            *error = QStringLiteral("no screenshot of ") + name;
            return {};
        }
        QProcess scanner;
        // -Sdisable followed by -Sqrcode.enable limits decoding to QR codes; --raw prints only the
        // decoded text.
        scanner.start(QStringLiteral("zbarimg"), {"--raw", "-q", "-Sdisable", "-Sqrcode.enable", shot});
        // Only a timeout or a crash counts as zbarimg not running. Its exit code is not checked,
        // so a run that finds nothing gives empty output and the next look follows.
        if (!scanner.waitForFinished(10000) || scanner.exitStatus() != QProcess::NormalExit) {
            scanner.kill();
            *error = QStringLiteral("zbarimg did not run (scripts/setup installs it): ") +
                     scanner.errorString();
            return {};
        }
        const QString decoded = QString::fromUtf8(scanner.readAllStandardOutput()).trimmed();
        if (!decoded.isEmpty()) {
            return decoded;
        }
    }
    *error = QStringLiteral("no QR code found on the screen of ") + name;
    return {};
}

void JourneyRig::saveFailureArtifacts(const QString &step) {
    const QDir directory(QStringLiteral(E2E_ARTIFACTS) + QLatin1Char('/') + m_journey);
    QDir().mkpath(directory.path());
    // Only running programs get a screenshot. Logs are copied for every profile, including one
    // whose program has ended.
    for (auto &[name, process] : m_apps) {
        if (process->isRunning()) {
            (void)process->ui().screenshot(directory.filePath(step + '-' + name + ".png"));
        }
    }
    for (auto &[name, owner] : m_profiles) {
        const QString copy = directory.filePath(step + '-' + name + ".log");
        // QFile::copy does not overwrite, so an older copy for the same step is removed first.
        QFile::remove(copy);
        QFile::copy(owner->logPath(), copy);
    }
    const QString backendCopy = directory.filePath(step + "-backend.log");
    QFile::remove(backendCopy);
    QFile::copy(m_backend->logPath(), backendCopy);
    qWarning("e2e: screenshots and logs of the failed step are in %s", qPrintable(directory.path()));
}

} // namespace velmoran::e2e
