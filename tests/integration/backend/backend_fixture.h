#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>

namespace velmoran::tests {

// One answer of the backend: status and decoded JSON body (empty when the body is not JSON).
struct Answer final {
    int status = 0;
    QJsonObject body;
    std::string raw;
    std::string location;

    [[nodiscard]] QJsonValue data() const { return body.value(QStringLiteral("data")); }
    [[nodiscard]] QJsonObject dataObject() const { return data().toObject(); }
    [[nodiscard]] QString error() const { return body.value(QStringLiteral("error")).toString(); }
};

using Headers = std::multimap<std::string, std::string>;

// The real velmoran-devbackend as a child process on an ephemeral loopback port, with its
// database in a temporary directory that outlives restarts of the process.
class BackendProcess final {
public:
    BackendProcess();
    ~BackendProcess();

    // Starts the process with the test seed (or `seed`, empty for the built-in one) plus `extra`
    // arguments, and waits for its "listening on" line. Returns false on failure.
    [[nodiscard]] bool start(const QStringList &extra = {}, const QString &seed = testSeed());
    // Stops with SIGTERM (or SIGKILL when `hard`) and waits for the exit.
    void stop(bool hard = false);

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString baseUrl() const;
    [[nodiscard]] QString databasePath() const;
    [[nodiscard]] QString directory() const { return m_dir.path(); }
    [[nodiscard]] QString log() const;
    [[nodiscard]] QString listeningLine() const { return m_listeningLine; }
    [[nodiscard]] qint64 pid() const { return m_process ? m_process->processId() : 0; }

    // The seed the tests share (tests/integration/backend/test_seed.json).
    [[nodiscard]] static QString testSeed();

    // HTTP against the process. Paths include the query; JSON bodies are compact.
    [[nodiscard]] Answer request(const std::string &method, const std::string &path,
                                 const std::string &body = {}, const Headers &headers = {}) const;
    [[nodiscard]] Answer get(const std::string &path, const QString &token = {},
                             const Headers &headers = {}) const;
    [[nodiscard]] Answer post(const std::string &path, const QJsonObject &body = {},
                              const QString &token = {}, const Headers &headers = {}) const;
    [[nodiscard]] Answer del(const std::string &path, const QJsonObject &body = {},
                             const QString &token = {}) const;

    // The code the outbox holds for the address.
    [[nodiscard]] QString outboxCode(const QString &email) const;
    // Signs in by e-mail code from the given installation; returns the sign-in answer.
    [[nodiscard]] Answer signInWithCode(const QString &email, const QString &deviceId,
                                        const QString &deviceName = QStringLiteral("Test Device"));
    // Same, but returns only the session token (empty on failure).
    [[nodiscard]] QString tokenFor(const QString &email, const QString &deviceId);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_listeningLine;
};

[[nodiscard]] QJsonObject device(const QString &deviceId,
                                 const QString &name = QStringLiteral("Test Device"),
                                 const QString &platform = QStringLiteral("macos"));
[[nodiscard]] Headers deviceHeaders(const QString &deviceId,
                                    const QString &name = QStringLiteral("Unknown Device"));
[[nodiscard]] std::string percentEncoded(const QString &text);

} // namespace velmoran::tests
