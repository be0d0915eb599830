#pragma once

#include "server_catalog.h"
#include "tls_identity.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace velmoran::backend {

// The stand-in's servers made real: one sing-box process serving every seeded server (VLESS over
// TCP with TLS, Hysteria2 over UDP) with a certificate made at start, for exactly the accounts
// admitted so far. A new account restarts the engine with the longer user list.
//
// The engine is started from one keeper thread that lives as long as this object, because the
// parent-death signal that takes the engine down with the backend belongs to the thread that
// forked it.
class ServerEngine final {
public:
    ServerEngine(QString enginePath, std::vector<ServerRow> servers);
    ~ServerEngine();
    ServerEngine(const ServerEngine &) = delete;
    ServerEngine &operator=(const ServerEngine &) = delete;

    // Picks each server's port (its own, else a free one) and starts the engine for `uuids`.
    // Returns (server id, port) for every server, or a reason when the engine would not start.
    [[nodiscard]] std::variant<std::vector<std::pair<QString, int>>, QString>
    start(const QStringList &uuids);
    // Makes the servers accept `uuid`, restarting the engine when it is new; returns once the
    // engine serves again. False when it does not.
    [[nodiscard]] bool admit(const QString &uuid);

    [[nodiscard]] QString certificatePem() const;

private:
    [[nodiscard]] bool onKeeper(std::function<bool()> work);
    void keep();
    [[nodiscard]] bool launch();
    void terminate();
    [[nodiscard]] bool running();
    [[nodiscard]] bool writeFile(const QString &name, const QByteArray &content) const;
    [[nodiscard]] bool waitUntilServing(qint64 logOffset);
    void reportFailure(qint64 logOffset) const;

    QString m_enginePath;
    std::vector<ServerRow> m_servers;
    QTemporaryDir m_directory;
    TlsIdentity m_identity;
    QStringList m_uuids;
    pid_t m_pid = -1;

    std::mutex m_admitting;
    std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    std::deque<std::packaged_task<bool()>> m_queue;
    bool m_stopping = false;
    std::thread m_keeper;
};

} // namespace velmoran::backend
