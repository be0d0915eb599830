#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <optional>

namespace velmoran::e2e {

// The stand-in backend as a process on a free loopback port, with its server listeners (so
// latencies measure something) and a served rule-set file.
class DevBackend final {
public:
    // `directory` holds the database, the rule-set file and the log; `seed` is optional.
    DevBackend(QString directory, QString seed = {});
    ~DevBackend();
    DevBackend(const DevBackend &) = delete;
    DevBackend &operator=(const DevBackend &) = delete;

    // Starts it and waits for its "listening on" line; false (with the reason) when it fails.
    [[nodiscard]] bool start(QString *error);
    void stop();
    // Starts it again on the port it had, with the same database.
    [[nodiscard]] bool restart(QString *error);
    // Freezes it (SIGSTOP): connections are still taken by the kernel but never answered, so a
    // request stays under way; resume() lets it go on.
    void pause();
    void resume();
    [[nodiscard]] bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    [[nodiscard]] const QString &url() const { return m_url; }
    [[nodiscard]] QString geoipUrl() const { return m_url + QStringLiteral("/geoip-ru.srs"); }
    [[nodiscard]] QString logPath() const;

    // The last e-mail code sent to `email`, from the outbox.
    [[nodiscard]] std::optional<QString> outboxCode(const QString &email);
    // Signs a device in with a password, as another computer of the account would.
    [[nodiscard]] bool signInDevice(const QString &email, const QString &password,
                                    const QString &deviceId, const QString &name);
    // A plain request to the API ("/api" + path); the decoded answer, or nothing on failure.
    [[nodiscard]] std::optional<QJsonObject> call(const QByteArray &method, const QString &path,
                                                  const QJsonObject &body = {},
                                                  const QString &token = {});

private:
    QString m_directory;
    QString m_seed;
    QString m_url;
    quint16 m_port = 0;
    QProcess m_process;
};

} // namespace velmoran::e2e
