// The packet-tunnel extension as the host runs it: a real process, driving the stand-in engine,
// which creates a real TUN interface. The test process moves itself into a network namespace and a
// mount namespace of its own before anything else runs, so interfaces, the tun device node and
// /tmp below are private to it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Empty when isolate() succeeded; otherwise it holds the reason, and initTestCase skips every case
// with it. It is set before QCoreApplication exists, so it can only be a plain global.
QString g_isolationProblem;

// Runs first in main, while the process has one thread (unshare of the mount namespace needs that).
void isolate() {
    // Creating network and mount namespaces needs root here; without it nothing is changed and the
    // whole test is skipped.
    if (::geteuid() != 0) {
        g_isolationProblem = QStringLiteral("needs root to make its own network and mount namespace");
        return;
    }
    // Both namespaces come from a single call. From here on, interfaces and mounts made by this
    // process and its children stay private to them.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        g_isolationProblem = QStringLiteral("unshare refused: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Nothing mounted below may reach the machine's mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_isolationProblem = QStringLiteral("cannot make private mounts: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Only the compiled-in engine's directory gets a fresh tmpfs: nobody outside can plant a file
    // there, and the build tree, which may itself lie under /tmp, stays visible.
    const std::string engine = COMPILED_IN_ENGINE;
    // The engine's directory is the compiled-in path up to its last slash; for example,
    // "/a/b/engine" gives "/a/b".
    const std::string directory = engine.substr(0, engine.rfind('/'));
    struct stat info {};
    // mkdir runs only when nothing exists at that path, and it creates just the last component, so
    // the parent must already exist.
    if (::lstat(directory.c_str(), &info) != 0 && ::mkdir(directory.c_str(), 0755) != 0) {
        g_isolationProblem = QStringLiteral("cannot create ") + QString::fromStdString(directory);
        return;
    }
    // lstat is taken again after a possible mkdir and must show a real directory: lstat does not
    // follow links, so a symlink placed there fails the check instead of having the tmpfs mounted
    // through it.
    if ((::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) ||
        ::mount("velmoran-test", directory.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        g_isolationProblem = QStringLiteral("cannot mount a private directory at ") + QString::fromStdString(directory);
    }
}

// The uuid written into each configuration. The tests check that it reaches the engine's config
// file but never the log or the extension's standard error.
const QString kSecret = QStringLiteral("3f9d6c1e-7b2a-4e58-b1c4-9a0e5d7f2b68");
// The group given to the root-owned copy and to the container in capableCopyAsOrdinaryUser;
// setpriv runs the extension with it as the real group.
constexpr gid_t kTestGroup = 64123;
// Capabilities as bits of /proc/PID/status: NET_BIND_SERVICE (10), NET_ADMIN (12), NET_RAW (13).
const QByteArray kNetworkCapabilities = QByteArrayLiteral("0000000000003400");

// The addresses below exist only in this test's own network namespace; the stand-in engine sends
// nothing to the server it names.
QByteArray configuration(const QString &interfaceName, bool withTun = true, bool autoRoute = false) {
    // A tun inbound with a /30 address. auto_route and interface_name are added only on request,
    // and without a name the extension is expected to use velmoran0, as the unnamed row of
    // startsAndStops shows.
    QJsonObject tun{{"type", "tun"}, {"tag", "tun-in"}, {"address", QJsonArray{"172.19.0.1/30"}}};
    if (autoRoute) {
        tun.insert("auto_route", true);
    }
    if (!interfaceName.isEmpty()) {
        tun.insert("interface_name", interfaceName);
    }
    const QJsonObject mixed{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", 2080}};
    const QJsonObject proxy{
        {"type", "vless"}, {"tag", "proxy"}, {"server", "10.0.0.1"}, {"server_port", 443}, {"uuid", kSecret}};
    // With withTun false, the only inbound is the mixed listener, which gives the "no tun inbound"
    // refusal.
    const QJsonObject root{{"inbounds", QJsonArray{withTun ? tun : mixed}}, {"outbounds", QJsonArray{proxy}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The configuration travels as a JSON string inside the options, not as a nested object. serverIp
// is a separate field and by default matches the proxy's server.
QByteArray options(const QByteArray &config, const QString &serverIp = QStringLiteral("10.0.0.1")) {
    return QJsonDocument(QJsonObject{{"config", QString::fromUtf8(config)}, {"serverIp", serverIp}}).toJson();
}

// The interface's flags, -1 when there is no such interface.
int linkFlags(const QString &name) {
    // SIOCGIFFLAGS works on any datagram socket. The name is cut to IFNAMSIZ - 1 characters and
    // the zeroed request keeps it terminated. The flags go through unsigned short so a set high
    // bit cannot turn into a negative value that would read as "no interface".
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.toLatin1().constData(), IFNAMSIZ - 1);
    const int result = ::ioctl(sock, SIOCGIFFLAGS, &request);
    ::close(sock);
    return result == 0 ? static_cast<unsigned short>(request.ifr_flags) : -1;
}

bool linkUp(const QString &name) {
    const int flags = linkFlags(name);
    return flags >= 0 && (flags & IFF_UP) != 0;
}

// Whether the main table's default route leads into `name` (/proc/net/route: interface, then
// the destination in hex, 00000000 for the default).
bool defaultRouteThrough(const QString &name) {
    // Only the IPv4 main table is read. The header line never matches, and simplified turns the
    // tab separators into single spaces. For example, "vtest0\t00000000\t..." splits into "vtest0"
    // and "00000000" and returns true.
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 1 && fields[0] == name.toLatin1() && fields[1] == "00000000") {
            return true;
        }
    }
    return false;
}

// A TUN interface held by the returned descriptor (-1 on failure).
int createTun(const QString &name) {
    // IFF_NO_PI asks for bare packets without the extra header. The interface exists only while
    // this descriptor is open, which badInputs relies on when it closes the descriptor at the end
    // of the case. If opening the device fails, the -1 from open is returned as is.
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    std::strncpy(request.ifr_name, name.toLatin1().constData(), IFNAMSIZ - 1);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (tun >= 0 && ::ioctl(tun, TUNSETIFF, &request) != 0) {
        ::close(tun);
        return -1;
    }
    return tun;
}

// Every interface but loopback: after a run none may be left.
QStringList strayInterfaces() {
    // Loopback is left out because every network namespace has it. In the fresh namespace anything
    // else was made by a test.
    QStringList names;
    if (struct if_nameindex *all = ::if_nameindex()) {
        for (struct if_nameindex *entry = all; entry->if_index != 0; ++entry) {
            if (std::strcmp(entry->if_name, "lo") != 0) {
                names << QString::fromLatin1(entry->if_name);
            }
        }
        ::if_freenameindex(all);
    }
    return names;
}

// Orphans come to the test process (a child subreaper), so a dead engine is reaped here.
bool processGone(pid_t pid) {
    // There are three ways to count as gone. The process may be reaped right now: that works for
    // an orphaned engine because initTestCase makes this process a subreaper. It may not exist at
    // all. Or /proc may show it in state Z; the state follows the command name's closing
    // parenthesis.
    if (::waitpid(pid, nullptr, WNOHANG) == pid || (::kill(pid, 0) != 0 && errno == ESRCH)) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// Polls every 20 ms; false once more than ms milliseconds have passed with the process still
// there.
bool processGoneWithin(pid_t pid, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!processGone(pid)) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// Gives the text after "Field:", trimmed. For example, "Uid:\t1000\t1000\t1000\t1000" gives
// "1000\t1000\t1000\t1000", which the caller splits on tabs. It is empty when the process or the
// field is missing.
QByteArray procStatusField(pid_t pid, const QByteArray &field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed();
        }
    }
    return {};
}

// Permission bits including setuid, setgid and sticky (mask 07777), read without following links;
// -1 when the path does not exist.
int fileMode(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// A container directory as the host makes it, with the extension's files read back.
class Container final {
public:
    // Only joins paths; it neither creates nor checks the directory.
    explicit Container(const QString &directory) : m_directory(directory) {}

    [[nodiscard]] QString path(const QString &name) const { return m_directory + '/' + name; }
    [[nodiscard]] QString optionsPath() const { return path(QStringLiteral("tunnel-options.json")); }
    [[nodiscard]] bool has(const QString &name) const { return QFile::exists(path(name)); }

    [[nodiscard]] QByteArray read(const QString &name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Empty while the extension has not written a status yet, so QTRY comparisons simply keep
    // retrying.
    [[nodiscard]] QString status() const { return QString::fromUtf8(read(QStringLiteral("tunnel.status")).trimmed()); }
    [[nodiscard]] QByteArray log() const { return read(QStringLiteral("tunnel.log")); }
    // A missing or unreadable engine.pid gives 0, which is why callers test for a value above 0.
    [[nodiscard]] pid_t enginePid() const { return read(QStringLiteral("engine.pid")).trimmed().toInt(); }

    // The status words in the order the extension wrote them, as its log tells.
    [[nodiscard]] QStringList statusSequence() const {
        // Only lines with the exact prefix count, and the rest of each line is taken as the status
        // word, so the engine's own log lines are ignored.
        QStringList words;
        const QByteArray prefix = QByteArrayLiteral("velmoran-packet-tunnel: status ");
        for (const QByteArray &line : log().split('\n')) {
            if (line.startsWith(prefix)) {
                words << QString::fromUtf8(line.mid(prefix.size()));
            }
        }
        return words;
    }

    // Truncates any earlier content, then narrows the file to owner read and write.
    void writeOptions(const QByteArray &content) const {
        QFile file(optionsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

private:
    QString m_directory;
};

} // namespace

class TestPacketTunnel final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startsAndStops_data();
    void startsAndStops();
    void engineEndings_data();
    void engineEndings();
    void badInputs_data();
    void badInputs();
    void connectedOnceRoutesLeadIn();
    void killedExtensionTakesTheEngineAlong();
    void stubbornEngineIsKilled();
    void capableCopyAsOrdinaryUser_data();
    void capableCopyAsOrdinaryUser();

private:
    // The extension as installed, with the stand-in engine through the environment (it runs as
    // root here, without raised privileges, so the environment counts).
    void startExtension(QProcess &process, const Container &container, const QString &mode = {},
                        const QString &engine = QStringLiteral(FAKE_TUNNEL_ENGINE)) const;

    // Each case makes its own container directory below this one. Only the capable-copy case uses
    // the engine's private directory instead.
    QTemporaryDir m_directory;
};

// The subreaper flag makes orphaned descendants, such as an engine whose extension was killed,
// become children of this process so processGone can reap them. The fresh namespace must start
// with no interface but loopback.
void TestPacketTunnel::initTestCase() {
    if (!g_isolationProblem.isEmpty()) {
        QSKIP(qPrintable(g_isolationProblem + QStringLiteral(" (CI runs this as root)")));
    }
    QVERIFY(m_directory.isValid());
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QVERIFY2(QFile::exists(QStringLiteral("/dev/net/tun")), "no /dev/net/tun");
    QCOMPARE(strayInterfaces(), QStringList());
}

void TestPacketTunnel::cleanup() {
    // A failed case must not leave its interface to the next.
    QTRY_COMPARE_WITH_TIMEOUT(strayInterfaces(), QStringList(), 4000);
}

// An empty mode is passed through as an empty FAKE_ENGINE_MODE. The extension's only argument is
// the options path; everything else it learns from that file and the environment.
void TestPacketTunnel::startExtension(QProcess &process, const Container &container, const QString &mode,
                                      const QString &engine) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORAN_TUNNEL_ENGINE"), engine);
    environment.insert(QStringLiteral("FAKE_ENGINE_MODE"), mode);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PACKET_TUNNEL), {container.optionsPath()});
    QVERIFY(process.waitForStarted());
}

void TestPacketTunnel::startsAndStops_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("interfaceName");
    // One row names the interface; the other leaves it out, and the expected name is then
    // velmoran0.
    QTest::newRow("named interface") << "vtest0" << "vtest0";
    QTest::newRow("unnamed interface") << "" << "velmoran0";
}

void TestPacketTunnel::startsAndStops() {
    QFETCH(QString, configured);
    QFETCH(QString, interfaceName);
    // A fresh container per case under the test's temporary directory, removed when the case ends.
    QTemporaryDir directory(m_directory.filePath(QStringLiteral("container-XXXXXX")));
    const Container container(directory.path());
    container.writeOptions(options(configuration(configured)));
    QProcess extension;
    startExtension(extension, container);

    // Polled for up to 5 s, because the extension writes the status asynchronously.
    QTRY_COMPARE_WITH_TIMEOUT(container.status(), QStringLiteral("connected"), 5000);
    QVERIFY(linkUp(interfaceName));
    // tunnel.pid holds the extension's own pid, not the engine's.
    QCOMPARE(container.read(QStringLiteral("tunnel.pid")).trimmed().toLongLong(), extension.processId());
    // The config the engine receives carries the secret, so it and the log must be owner-only.
    QCOMPARE(fileMode(container.path(QStringLiteral("tunnel-config.json"))), 0600);
    QCOMPARE(fileMode(container.path(QStringLiteral("tunnel.log"))), 0600);
    const QJsonObject given = QJsonDocument::fromJson(container.read(QStringLiteral("tunnel-config.json"))).object();
    // The engine must get the interface name, either the configured one or the default that was
    // filled in, along with the untouched uuid.
    QCOMPARE(given.value("inbounds").toArray().at(0).toObject().value("interface_name").toString(), interfaceName);
    QCOMPARE(given.value("outbounds").toArray().at(0).toObject().value("uuid").toString(), kSecret);
    const pid_t engine = container.enginePid();
    QVERIFY(engine > 0);

    // SIGTERM is the normal stop: it must exit 0, pass through disconnecting, remove its pid and
    // config files, and take the engine and the interface with it.
    extension.terminate();
    QVERIFY(extension.waitForFinished(5000));
    QCOMPARE(extension.exitStatus(), QProcess::NormalExit);
    QCOMPARE(extension.exitCode(), 0);
    QCOMPARE(container.status(), QStringLiteral("disconnected"));
    QCOMPARE(container.statusSequence(),
             QStringList({"connecting", "connected", "disconnecting", "disconnected"}));
    QVERIFY(processGoneWithin(engine, 1000));
    QCOMPARE(linkFlags(interfaceName), -1);
    QVERIFY(!container.has(QStringLiteral("tunnel.pid")));
    QVERIFY(!container.has(QStringLiteral("tunnel-config.json")));

    const QByteArray log = container.log();
    QVERIFY2(log.contains("fake-tunnel-engine: interface " + interfaceName.toLatin1() + " up"), log.constData());
    // The extension logs "names no interface" exactly when the configuration had no
    // interface_name.
    QCOMPARE(log.contains("names no interface"), configured.isEmpty());
    QVERIFY(!log.contains(kSecret.toLatin1()));
    QVERIFY(!extension.readAllStandardError().contains(kSecret.toLatin1()));
}

void TestPacketTunnel::engineEndings_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("sequence");
    QTest::addColumn<QByteArray>("logged");
    // Each mode makes the engine end in its own way. Ending before connected must give invalid,
    // and ending after it must give disconnected.
    QTest::newRow("refuses the configuration")
        << "refuse" << QStringList{"connecting", "invalid"}
        << QByteArray("unknown stack \"imaginary\"\nvelmoran-packet-tunnel: the tunnel engine refused the configuration");
    QTest::newRow("dies before its interface") << "die-before-start" << QStringList{"connecting", "invalid"}
                                               << QByteArray("ended before the interface came up (exit code 4)");
    QTest::newRow("dies after start") << "die-after-start"
                                      << QStringList{"connecting", "connected", "disconnected"}
                                      << QByteArray("the tunnel engine ended (exit code 3)");
    QTest::newRow("loses its interface") << "down-after-start"
                                         << QStringList{"connecting", "connected", "disconnecting", "disconnected"}
                                         << QByteArray("the interface vtest0 went down or away");
}

void TestPacketTunnel::engineEndings() {
    QFETCH(QString, mode);
    QFETCH(QStringList, sequence);
    QFETCH(QByteArray, logged);
    QTemporaryDir directory(m_directory.filePath(QStringLiteral("container-XXXXXX")));
    const Container container(directory.path());
    container.writeOptions(options(configuration(QStringLiteral("vtest0"))));
    QProcess extension;
    startExtension(extension, container, mode);

    // In every mode the extension stops by itself with a nonzero code; no terminate is sent.
    QVERIFY(extension.waitForFinished(5000));
    QCOMPARE(extension.exitStatus(), QProcess::NormalExit);
    QVERIFY(extension.exitCode() != 0);
    QCOMPARE(container.status(), sequence.last());
    QStringList seen = container.statusSequence();
    if (mode == QStringLiteral("die-after-start")) {
        // Whether the extension sees the interface go or the engine's exit first is a race; both
        // end disconnected, one by way of disconnecting.
        seen.removeAll(QStringLiteral("disconnecting"));
    }
    QCOMPARE(seen, sequence);
    QVERIFY2(container.log().contains(logged), container.log().constData());
    // The engine pid is checked only when engine.pid was written, since a zero from a missing file
    // means no engine to wait for.
    if (const pid_t engine = container.enginePid(); engine > 0) {
        QVERIFY(processGoneWithin(engine, 1000));
    }
    QCOMPARE(linkFlags(QStringLiteral("vtest0")), -1);
    QVERIFY(!container.has(QStringLiteral("tunnel.pid")));
}

void TestPacketTunnel::badInputs_data() {
    QTest::addColumn<QByteArray>("optionsFile"); // null: no file at all
    QTest::addColumn<QString>("engine");         // empty: a file in the container without exec bits
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<bool>("interfaceTaken"); // vtest0 exists before the extension starts
    const QByteArray good = options(configuration(QStringLiteral("vtest0")));
    const QString fake = QStringLiteral(FAKE_TUNNEL_ENGINE);
    QTest::newRow("no options file") << QByteArray() << fake << QByteArray("cannot read the options file") << false;
    QTest::newRow("options not JSON") << QByteArray("{\"config\": ") << fake
                                      << QByteArray("the options file is not a JSON object") << false;
    QTest::newRow("no configuration") << QByteArray(R"({"serverIp": "10.0.0.1"})") << fake
                                      << QByteArray("the options carry no configuration text") << false;
    QTest::newRow("configuration not an object") << options("[{\"type\": \"tun\"}]") << fake
                                                 << QByteArray("the configuration is not a JSON object") << false;
    QTest::newRow("configuration not JSON") << options("{\"inbounds\": [") << fake
                                            << QByteArray("the configuration is not a JSON object") << false;
    QTest::newRow("no tun inbound") << options(configuration(QStringLiteral("vtest0"), false)) << fake
                                    << QByteArray("has no tun inbound") << false;
    // The name has 18 characters, more than the 15 that IFNAMSIZ leaves room for before the
    // terminator.
    QTest::newRow("interface name too long") << options(configuration(QStringLiteral("vtest0123456789xyz"))) << fake
                                             << QByteArray("not a valid interface name") << false;
    QTest::newRow("interface name with a slash") << options(configuration(QStringLiteral("../vtest"))) << fake
                                                 << QByteArray("not a valid interface name") << false;
    // An address followed by extra text must be rejected as not an address, not passed on.
    QTest::newRow("server address not an address")
        << options(configuration(QStringLiteral("vtest0")), QStringLiteral("10.0.0.1; reboot")) << fake
        << QByteArray("is not an IP address") << false;
    QTest::newRow("engine missing") << good << QStringLiteral("/nonexistent/sing-box") << QByteArray("is missing") << false;
    QTest::newRow("engine not executable") << good << QString() << QByteArray("is not an executable file") << false;
    // Someone else's interface says nothing about this tunnel; it must not read as connected.
    QTest::newRow("interface already there") << good << fake << QByteArray("the interface vtest0 already exists")
                                             << true;
    QTest::newRow("engine path relative") << good << QStringLiteral("sing-box") << QByteArray("is not absolute") << false;
}

void TestPacketTunnel::badInputs() {
    QFETCH(QByteArray, optionsFile);
    QFETCH(QString, engine);
    QFETCH(QByteArray, logged);
    QFETCH(bool, interfaceTaken);
    QTemporaryDir directory(m_directory.filePath(QStringLiteral("container-XXXXXX")));
    const Container container(directory.path());
    // The held descriptor keeps vtest0 in existence. The scope guard closes it when the case ends,
    // so the interface is gone again before cleanup checks.
    const int taken = interfaceTaken ? createTun(QStringLiteral("vtest0")) : -1;
    const auto release = qScopeGuard([taken] {
        if (taken >= 0) {
            ::close(taken);
        }
    });
    // Fails only when the row asked for a pre-existing interface and creating it failed.
    QVERIFY(!interfaceTaken || taken >= 0);
    // A null QByteArray means no options file at all; an empty but non-null one would write an
    // empty file.
    if (!optionsFile.isNull()) {
        container.writeOptions(optionsFile);
    }
    // An empty engine means a copy of the fake engine inside the container with mode 0600: it
    // exists but cannot be executed.
    if (engine.isEmpty()) {
        engine = container.path(QStringLiteral("not-executable"));
        QVERIFY(QFile::copy(QStringLiteral(FAKE_TUNNEL_ENGINE), engine));
        QVERIFY(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner));
    }
    QProcess extension;
    startExtension(extension, container, {}, engine);

    QVERIFY(extension.waitForFinished(5000));
    QCOMPARE(extension.exitStatus(), QProcess::NormalExit);
    QVERIFY(extension.exitCode() != 0);
    // Every refusal happens before connecting. The same message must reach both the log and
    // standard error, no pid, config or engine.pid file may remain, and the only interface left is
    // the one the row made itself.
    QCOMPARE(container.status(), QStringLiteral("invalid"));
    QCOMPARE(container.statusSequence(), QStringList({"connecting", "invalid"}));
    QVERIFY2(container.log().contains(logged), container.log().constData());
    QVERIFY(extension.readAllStandardError().contains(logged));
    QVERIFY(!container.has(QStringLiteral("tunnel.pid")));
    QVERIFY(!container.has(QStringLiteral("tunnel-config.json")));
    QVERIFY(!container.has(QStringLiteral("engine.pid"))); // no engine ran
    QCOMPARE(strayInterfaces(), interfaceTaken ? QStringList{"vtest0"} : QStringList());
}

// An engine that routes the system's traffic brings its interface up first and routes into it
// after; until then traffic still goes around the tunnel, and "connected" would be a lie.
void TestPacketTunnel::connectedOnceRoutesLeadIn() {
    QTemporaryDir directory(m_directory.filePath(QStringLiteral("container-XXXXXX")));
    const Container container(directory.path());
    container.writeOptions(options(configuration(QStringLiteral("vtest0"), true, true)));
    QProcess extension;
    startExtension(extension, container);
    // Polls every 5 ms so that a short moment with the interface up before the status turns
    // connected is still caught.
    bool upWhileConnecting = false;
    QElapsedTimer timer;
    timer.start();
    while (container.status() != QStringLiteral("connected") && timer.elapsed() < 5000) {
        upWhileConnecting = upWhileConnecting || linkUp(QStringLiteral("vtest0"));
        QThread::msleep(5);
    }
    QCOMPARE(container.status(), QStringLiteral("connected"));
    // The engine logs its routes only after setting them, so the two logs' order proves
    // nothing; the routing table read right after "connected" does.
    QVERIFY2(defaultRouteThrough(QStringLiteral("vtest0")), container.log().constData());
    QVERIFY2(upWhileConnecting, "the interface was never up before the routes");
    extension.terminate();
    QVERIFY(extension.waitForFinished(5000));
}

// SIGKILL gives the extension no chance to clean up, yet within 1 s the engine must be gone and
// the interface removed.
void TestPacketTunnel::killedExtensionTakesTheEngineAlong() {
    QTemporaryDir directory(m_directory.filePath(QStringLiteral("container-XXXXXX")));
    const Container container(directory.path());
    container.writeOptions(options(configuration(QStringLiteral("vtest0"))));
    QProcess extension;
    startExtension(extension, container);
    QTRY_COMPARE_WITH_TIMEOUT(container.status(), QStringLiteral("connected"), 5000);
    const pid_t engine = container.enginePid();
    QVERIFY(engine > 0);

    extension.kill();
    QVERIFY(extension.waitForFinished(1000));
    QVERIFY(processGoneWithin(engine, 1000));
    QTRY_COMPARE_WITH_TIMEOUT(linkFlags(QStringLiteral("vtest0")), -1, 1000);
}

void TestPacketTunnel::stubbornEngineIsKilled() {
    QTemporaryDir directory(m_directory.filePath(QStringLiteral("container-XXXXXX")));
    const Container container(directory.path());
    container.writeOptions(options(configuration(QStringLiteral("vtest0"))));
    QProcess extension;
    // In slow-stop mode the engine ignores the stop for a while. The extension must wait about 3
    // s, hence the 2900 ms lower bound, then kill it and still exit 0 with status disconnected.
    startExtension(extension, container, QStringLiteral("slow-stop"));
    QTRY_COMPARE_WITH_TIMEOUT(container.status(), QStringLiteral("connected"), 5000);

    QElapsedTimer timer;
    timer.start();
    extension.terminate();
    QVERIFY(extension.waitForFinished(8000));
    QVERIFY2(timer.elapsed() >= 2900, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(extension.exitCode(), 0);
    QCOMPARE(container.status(), QStringLiteral("disconnected"));
    QVERIFY(container.log().contains("did not stop in time; killing it"));
    QVERIFY(processGoneWithin(container.enginePid(), 1000));
}

void TestPacketTunnel::capableCopyAsOrdinaryUser_data() {
    QTest::addColumn<bool>("capabilities");
    QTest::addColumn<bool>("poisoned");
    QTest::addColumn<QString>("status");
    // Rows pair capabilities with a poisoned environment. With capabilities the environment's
    // engine path must be ignored and the tunnel connects; without them the run ends invalid.
    QTest::newRow("capabilities, poisoned environment") << true << true << "connected";
    QTest::newRow("no capabilities") << false << false << "invalid";
    // Without raised privileges the environment counts: this is what the marker would show.
    QTest::newRow("no capabilities, poisoned environment") << false << true << "invalid";
}

// The copy as installed: root-owned, group-only (0750), with the network capabilities as file
// capabilities, started by an ordinary user of that group. Its engine path is compiled in and lies
// in a directory that is a tmpfs of this process's own mount namespace, because the build tree need
// not be reachable by that user and nothing outside the namespace can plant a file there.
void TestPacketTunnel::capableCopyAsOrdinaryUser() {
    QFETCH(bool, capabilities);
    QFETCH(bool, poisoned);
    QFETCH(QString, status);
    // The extension runs as this account's uid, with kTestGroup as its group.
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody != nullptr);

    const QString engineDirectory = QFileInfo(QStringLiteral(COMPILED_IN_ENGINE)).path();
    // Setup happens once per run: the first row copies the engine and replaces the tun device
    // node, and later rows find the engine already there. The tmpfs lives in this process's mount
    // namespace and so outlasts each row.
    if (!QFile::exists(QStringLiteral(COMPILED_IN_ENGINE))) {
        QVERIFY(QDir().mkpath(engineDirectory));
        QVERIFY(QFile::copy(QStringLiteral(FAKE_TUNNEL_ENGINE), QStringLiteral(COMPILED_IN_ENGINE)));
        // An ordinary user may open the tun device; only CAP_NET_ADMIN lets one create an interface.
        const QByteArray node = QFile::encodeName(engineDirectory + QStringLiteral("/tun-node"));
        // mknod's mode is filtered by the umask, so chmod sets 0666 explicitly afterwards. The
        // bind mount puts this node over /dev/net/tun only inside this mount namespace.
        QVERIFY(::mknod(node.constData(), S_IFCHR | 0600, ::makedev(10, 200)) == 0);
        QVERIFY(::chmod(node.constData(), 0666) == 0);
        QVERIFY(::mount(node.constData(), "/dev/net/tun", nullptr, MS_BIND, nullptr) == 0);
    }

    // QTemporaryDir creates its directory as 0700, so it is widened to 0755 for the ordinary user
    // to reach the extension and the container inside it.
    QTemporaryDir base(engineDirectory + QStringLiteral("/capable-XXXXXX"));
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString extensionPath = base.filePath(QStringLiteral("velmoran-packet-tunnel"));
    QVERIFY(QFile::copy(QStringLiteral(PACKET_TUNNEL_TEST_COPY), extensionPath));
    const QByteArray extensionFile = QFile::encodeName(extensionPath);
    // Root owns the copy, and with mode 0750 only members of kTestGroup may run it; setpriv makes
    // that group the real group.
    QVERIFY(::chown(extensionFile.constData(), 0, kTestGroup) == 0);
    QVERIFY(::chmod(extensionFile.constData(), 0750) == 0);
    // The =ep flags make the three capabilities both permitted and effective when the file is
    // executed.
    if (capabilities) {
        QCOMPARE(QProcess::execute(QStringLiteral("setcap"),
                                   {QStringLiteral("cap_net_admin,cap_net_bind_service,cap_net_raw=ep"), extensionPath}),
                 0);
    }
    const Container container(base.filePath(QStringLiteral("container")));
    QVERIFY(QDir().mkdir(base.filePath(QStringLiteral("container"))));
    container.writeOptions(options(configuration(QStringLiteral("vtest0"))));
    // The container and the options file belong to the ordinary user, so the extension running as
    // that user can read its 0600 options and write its status and log.
    for (const QString &path : {base.filePath(QStringLiteral("container")), container.optionsPath()}) {
        QVERIFY(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, kTestGroup) == 0);
    }
    // If the extension ever runs the engine named by the environment, this script leaves a marker
    // file in the container.
    const QString poison = base.filePath(QStringLiteral("poison-engine"));
    const QString marker = container.path(QStringLiteral("poisoned"));
    QFile script(poison);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho poisoned > '" + QFile::encodeName(marker) + "'\n");
    script.close();
    QVERIFY(::chmod(QFile::encodeName(poison).constData(), 0755) == 0);

    QProcess extension;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Any inherited engine path is removed so that only the poisoned rows set one.
    environment.remove(QStringLiteral("VELMORAN_TUNNEL_ENGINE"));
    if (poisoned) {
        environment.insert(QStringLiteral("VELMORAN_TUNNEL_ENGINE"), poison);
    }
    extension.setProcessEnvironment(environment);
    // setpriv sets the real and effective uid and gid and drops supplementary groups, so the
    // extension's only rights come from its group and its file capabilities.
    extension.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                                QStringLiteral("--regid=%1").arg(kTestGroup),
                                                QStringLiteral("--clear-groups"), QStringLiteral("--"), extensionPath,
                                                container.optionsPath()});
    QVERIFY(extension.waitForStarted());

    if (status == QStringLiteral("connected")) {
        QTRY_COMPARE_WITH_TIMEOUT(container.status(), status, 5000);
        QVERIFY(linkUp(QStringLiteral("vtest0")));
        // The engine runs as the user, holding exactly the three network capabilities.
        const pid_t engine = container.enginePid();
        // The first column of Uid is the real uid: the engine must run as the ordinary user, not
        // as root.
        QCOMPARE(procStatusField(engine, "Uid").split('\t').first().toUInt(), nobody->pw_uid);
        // Ambient, effective and permitted sets must each hold exactly the three network
        // capabilities and nothing more.
        QCOMPARE(procStatusField(engine, "CapAmb"), kNetworkCapabilities);
        QCOMPARE(procStatusField(engine, "CapEff"), kNetworkCapabilities);
        QCOMPARE(procStatusField(engine, "CapPrm"), kNetworkCapabilities);
        extension.terminate();
        QVERIFY(extension.waitForFinished(5000));
        QCOMPARE(extension.exitCode(), 0);
        QCOMPARE(container.status(), QStringLiteral("disconnected"));
    } else {
        QVERIFY(extension.waitForFinished(5000));
        QVERIFY(extension.exitCode() != 0);
        QCOMPARE(container.status(), status);
    }
    // The marker may exist only in the row with a poisoned environment and no capabilities.
    QCOMPARE(QFile::exists(marker), poisoned && !capabilities);
    QCOMPARE(linkFlags(QStringLiteral("vtest0")), -1);
}

// isolate() must run before QCoreApplication is constructed, while the process still has a single
// thread.
int main(int argc, char **argv) {
    isolate();
    QCoreApplication application(argc, argv);
    TestPacketTunnel test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_packet_tunnel.moc"
