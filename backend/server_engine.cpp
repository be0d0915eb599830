/*
 * Runs an external sing-box engine that serves the catalog's servers. Construction generates a TLS
 * identity for the servers' distinct server names and starts a keeper thread. start() writes the
 * certificate and key into a private temporary directory and reserves a port for each server, then
 * has the keeper fork and exec the engine with a freshly written config. admit() adds a uuid and
 * restarts the engine through the same keeper, and m_admitting serializes start, admit and
 * destruction. Readiness is judged by this run's log output containing the "sing-box started"
 * line.
 */
#include "server_engine.h"

#include "log.h"
#include "server_config_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <array>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmoran::backend {

namespace {

const QString configName = QStringLiteral("servers.json");
const QString certificateName = QStringLiteral("servers-cert.pem");
const QString keyName = QStringLiteral("servers-key.pem");
const QString logName = QStringLiteral("engine.log");
const QByteArray servingLine = QByteArrayLiteral("sing-box started");
// How long launch waits for the started line before it gives up; terminate waits stopLimitMs after
// SIGTERM before it sends SIGKILL.
constexpr int startLimitMs = 15000;
constexpr int stopLimitMs = 3000;

// A socket bound at ip:port (0: any free port), or -1.
int bindAt(const QString &ip, int port, int type)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    // Only an IPv4 literal is accepted; a host name or IPv6 text fails here and yields -1.
    if (inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The engine's TCP listeners reuse addresses; a listening holder still excludes every other.
    const int yes = 1;
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || (type == SOCK_STREAM && listen(fd, 1) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel actually bound, which is needed when bindAt was asked for port 0.
int boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// Holds the port (TCP, and UDP too when `udp`) until the holder is dropped, so that no two
// servers of one start pick the same one. Tries the wanted port first.
class PortHold final {
public:
    PortHold(const QString &ip, int wanted, bool udp)
    {
        // The first attempt asks for the wanted port and the next 19 for any port; after 20
        // failures m_port stays 0, which start() reports as no free port.
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            const int tcp = bindAt(ip, attempt == 0 ? wanted : 0, SOCK_STREAM);
            if (tcp < 0)
                continue;
            const int port = boundPort(tcp);
            // UDP is bound to the same number as TCP because the hysteria2 inbound and its VLESS
            // companion share one port; if that UDP port is busy, the TCP socket is closed and
            // another attempt runs.
            const int datagram = udp ? bindAt(ip, port, SOCK_DGRAM) : -1;
            if (udp && datagram < 0) {
                close(tcp);
                continue;
            }
            m_fds = {tcp, datagram};
            m_port = port;
        }
    }
    ~PortHold()
    {
        for (int fd : m_fds) {
            if (fd >= 0)
                close(fd);
        }
    }
    // Growth of the holder vector in start() moves holders, so the source is cleared and only one
    // destructor closes the descriptors.
    PortHold(PortHold &&other) noexcept : m_fds(other.m_fds), m_port(other.m_port)
    {
        other.m_fds = {-1, -1};
    }
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;
    PortHold &operator=(PortHold &&) = delete;

    [[nodiscard]] int port() const { return m_port; }

private:
    std::array<int, 2> m_fds{-1, -1};
    int m_port = 0;
};

// Engine output may quote a credential; it reaches the backend's log only without them.
QString redacted(const QByteArray &text)
{
    // Any 8-4-4-4-12 hex group is replaced, whether or not it belongs to an account.
    static const QRegularExpression uuid(QStringLiteral(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    return QString::fromUtf8(text).replace(uuid, QStringLiteral("<uuid>"));
}

// Collects distinct non-empty names in first-seen order; for example, "a", "", "a", "b" gives "a",
// "b".
QStringList hostNames(const std::vector<ServerRow> &servers)
{
    QStringList names;
    for (const ServerRow &server : servers) {
        if (!server.serverName.isEmpty() && !names.contains(server.serverName))
            names.append(server.serverName);
    }
    return names;
}

} // namespace

// m_identity is built from m_servers, which is declared before it and so is already filled; the
// keeper starts last, in the body, once every member exists.
ServerEngine::ServerEngine(QString enginePath, std::vector<ServerRow> servers)
    : m_enginePath(std::move(enginePath)), m_servers(std::move(servers)),
      m_directory(QDir::tempPath() + QStringLiteral("/velmoran-servers-XXXXXX")),
      m_identity(TlsIdentity::generate(hostNames(m_servers)))
{
    m_keeper = std::thread([this] { keep(); });
}

// Holding m_admitting keeps start and admit out; the engine is terminated on the keeper, the
// thread that forked it. keep() returns only once its queue is empty, so join waits for queued
// work.
ServerEngine::~ServerEngine()
{
    const std::lock_guard guard(m_admitting);
    (void)onKeeper([this] {
        terminate();
        return true;
    });
    {
        const std::lock_guard guard(m_queueLock);
        m_stopping = true;
    }
    m_queueReady.notify_one();
    m_keeper.join();
}

QString ServerEngine::certificatePem() const
{
    return QString::fromLatin1(m_identity.certificatePem());
}

std::variant<std::vector<std::pair<QString, int>>, QString>
ServerEngine::start(const QStringList &uuids)
{
    if (!m_directory.isValid())
        return QStringLiteral("cannot make a directory for the server engine");
    if (!writeFile(certificateName, m_identity.certificatePem())
        || !writeFile(keyName, m_identity.keyPem()))
        return QStringLiteral("cannot write the servers' certificate");
    // The holds live only in this block: every port stays reserved while later servers choose, so
    // two servers asking for the same ip and port get different ones. All holds are released
    // before launch so the engine can bind the ports. On an early return, servers already handled
    // keep their new port in m_servers.
    std::vector<std::pair<QString, int>> ports;
    {
        std::vector<PortHold> holds;
        for (ServerRow &server : m_servers) {
            holds.emplace_back(server.ip, server.port,
                               server.protocol == QLatin1String("hysteria2"));
            if (holds.back().port() == 0)
                return QStringLiteral("no free port for server %1 at %2").arg(server.id, server.ip);
            server.port = holds.back().port();
            ports.emplace_back(server.id, server.port);
        }
    }
    const std::lock_guard guard(m_admitting);
    // The given list replaces any earlier accounts.
    m_uuids = uuids;
    if (!onKeeper([this] { return launch(); }))
        return QStringLiteral("the server engine %1 did not start").arg(m_enginePath);
    return ports;
}

bool ServerEngine::admit(const QString &uuid)
{
    const std::lock_guard guard(m_admitting);
    // A known uuid with a live engine needs nothing. A known uuid with a dead engine only restarts
    // it, and a new uuid is appended once before the restart.
    if (m_uuids.contains(uuid) && running())
        return true;
    if (!m_uuids.contains(uuid))
        m_uuids.append(uuid);
    return onKeeper([this] {
        terminate();
        return launch();
    });
}

// Reaps an exited child without blocking, so a dead engine reads as not running and its pid is
// cleared.
bool ServerEngine::running()
{
    if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

// Runs `work` on the keeper thread and blocks for its result; an exception from `work` is rethrown
// here by get().
bool ServerEngine::onKeeper(std::function<bool()> work)
{
    std::packaged_task<bool()> task(std::move(work));
    std::future<bool> done = task.get_future();
    {
        const std::lock_guard guard(m_queueLock);
        m_queue.push_back(std::move(task));
    }
    m_queueReady.notify_one();
    return done.get();
}

void ServerEngine::keep()
{
    for (;;) {
        std::unique_lock lock(m_queueLock);
        // When stopping is set and the queue is empty, the thread ends. Tasks run after the lock
        // is released, so callers can queue more work while one runs.
        m_queueReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        std::packaged_task<bool()> task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task();
    }
}

bool ServerEngine::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(m_directory.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Owner-only permissions, since the directory holds the private key; a short write or failed
    // flush returns false.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(content) == content.size() && file.flush();
}

bool ServerEngine::launch()
{
    // The config is rewritten on every launch, so it reflects the current m_uuids and the ports
    // chosen in start().
    const QJsonObject config = ServerConfigBuilder::build(
        m_servers, m_uuids, m_directory.filePath(certificateName), m_directory.filePath(keyName));
    if (!writeFile(configName, QJsonDocument(config).toJson(QJsonDocument::Compact)))
        return false;
    const QByteArray engine = QFile::encodeName(m_enginePath);
    const QByteArray configPath = QFile::encodeName(m_directory.filePath(configName));
    const QByteArray directory = QFile::encodeName(m_directory.path());
    const QByteArray logPath = QFile::encodeName(m_directory.filePath(logName));
    const int output = open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0)
        return false;
    // The log is only appended to, so this offset marks where this run's output begins;
    // waitUntilServing and reportFailure read from it and ignore earlier runs.
    const qint64 logOffset = lseek(output, 0, SEEK_END);
    const char *argv[] = {engine.constData(), "run", "-c", configPath.constData(), "-D",
                          directory.constData(), "--disable-color", nullptr};
    // The parent pid is taken before fork: if the parent dies before prctl runs, no death signal
    // would ever come, so the child sees a different parent and exits.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        sigset_t none;
        sigemptyset(&none);
        // The child inherits the forking thread's signal mask, which exec keeps, so it is cleared
        // for the engine.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        // stdin comes from /dev/null and both stdout and stderr go to the log; dup2 copies do not
        // carry O_CLOEXEC, so they survive exec.
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(output, 1);
        dup2(output, 2);
        execv(argv[0], const_cast<char *const *>(argv));
        // Exit code 127 after a failed exec shows up in waitUntilServing as an exited child.
        _exit(127);
    }
    // The parent closes its copy of the log descriptor whether or not fork succeeded.
    close(output);
    if (child < 0)
        return false;
    m_pid = child;
    if (waitUntilServing(logOffset))
        return true;
    reportFailure(logOffset);
    terminate();
    return false;
}

// Polls every 10 ms for up to 15 s, re-reading from the offset each round. It returns false early
// if the child exits, clearing m_pid so the later terminate() does nothing.
bool ServerEngine::waitUntilServing(qint64 logOffset)
{
    QFile log(m_directory.filePath(logName));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < startLimitMs) {
        if (log.isOpen() || log.open(QIODevice::ReadOnly)) {
            log.seek(logOffset);
            if (log.readAll().contains(servingLine))
                return true;
        }
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        QThread::msleep(10);
    }
    return false;
}

void ServerEngine::reportFailure(qint64 logOffset) const
{
    QFile log(m_directory.filePath(logName));
    QByteArray output;
    if (log.open(QIODevice::ReadOnly) && log.seek(logOffset))
        output = log.readAll().right(2000).trimmed();
    Log::line(QStringLiteral("server engine %1 did not start: %2")
                  .arg(m_enginePath, redacted(output)));
}

// Sends SIGTERM and polls every 5 ms; after 3 s it sends SIGKILL and waits without a limit. A
// waitpid error also ends the loop, since it returns -1, not 0.
void ServerEngine::terminate()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (clock.elapsed() > stopLimitMs) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        QThread::msleep(5);
    }
    m_pid = -1;
}

} // namespace velmoran::backend
