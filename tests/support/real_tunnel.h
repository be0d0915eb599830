#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace velmoran::tests {

class NetworkNamespace;

// The real packet-tunnel extension running the real engine inside a namespace, with a container
// of its own, started the way the host starts it: the options file as its one argument.
class RealTunnel final {
public:
    RealTunnel(const NetworkNamespace &where, QString extension, QString engine,
               QString geoRuleSet);
    ~RealTunnel();
    RealTunnel(const RealTunnel &) = delete;
    RealTunnel &operator=(const RealTunnel &) = delete;

    // Starts with the start options {"config", "serverIp"} and waits for the first status that
    // settles it; true once it says "connected". With a limit of 0 it returns once the process
    // runs, true when it does.
    [[nodiscard]] bool start(const QByteArray &startOptions, int timeoutMs = 15000);
    // SIGTERM, as the host stops it; true when it ended within the time the host allows.
    [[nodiscard]] bool stop();
    // SIGKILL to the extension alone; true once its engine is gone too.
    [[nodiscard]] bool kill();

    [[nodiscard]] QString status() const;
    [[nodiscard]] QByteArray log() const;

private:
    [[nodiscard]] QByteArray read(const QString &name) const;
    void rememberEngine();
    [[nodiscard]] bool engineGoneWithin(int ms) const;

    const NetworkNamespace &m_where;
    QString m_extension;
    QString m_engine;
    QString m_geoRuleSet;
    QTemporaryDir m_container;
    QProcess m_process;
    qint64 m_enginePid = 0;
};

} // namespace velmoran::tests
