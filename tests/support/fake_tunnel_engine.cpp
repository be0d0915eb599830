// A stand-in tunnel engine for the packet-tunnel extension's tests. It speaks the part of sing-box's
// command line the extension uses:
//   fake-tunnel-engine check -c FILE -D DIRECTORY
//   fake-tunnel-engine run -c FILE -D DIRECTORY
// `run` really creates the tun inbound's interface (a TUN device) and brings it up, writes its pid
// to DIRECTORY/engine.pid, and holds the device until SIGTERM; the interface goes with it. With
// "auto_route", like sing-box, it sets the default route through the interface only after the
// interface is up (300 ms after, here).
// FAKE_ENGINE_MODE picks a misbehaviour:
//   refuse            `check` refuses the configuration with a one-line reason, exit 1
//   die-before-start  `run` exits 4 before creating anything
//   die-after-start   `run` exits 3 about 300 ms after the interface is up
//   down-after-start  `run` sets the interface down about 300 ms after it is up, then keeps running
//   slow-stop         `run` ignores SIGTERM
// Every line it prints starts with "fake-tunnel-engine:" so a test can find them in tunnel.log.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void say(FILE *stream, const std::string &text) {
    std::fprintf(stream, "fake-tunnel-engine: %s\n", text.c_str());
    std::fflush(stream);
}

[[noreturn]] void fail(const std::string &text, int code = 1) {
    say(stderr, text);
    std::exit(code);
}

std::string mode() {
    const char *value = std::getenv("FAKE_ENGINE_MODE");
    return value ? value : "";
}

QJsonObject tunInbound(const QString &configPath) {
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        fail("cannot read " + configPath.toStdString());
    }
    const QJsonArray inbounds = QJsonDocument::fromJson(file.readAll()).object().value("inbounds").toArray();
    for (const QJsonValue &inbound : inbounds) {
        if (inbound.toObject().value("type").toString() == "tun") {
            return inbound.toObject();
        }
    }
    fail("no tun inbound in the configuration");
}

void routeEverythingThrough(const std::string &name) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    rtentry route{};
    route.rt_dst.sa_family = AF_INET;
    route.rt_genmask.sa_family = AF_INET;
    route.rt_flags = RTF_UP;
    std::string device = name;
    route.rt_dev = device.data();
    if (sock < 0 || ::ioctl(sock, SIOCADDRT, &route) != 0) {
        fail("cannot route through " + name + ": " + std::strerror(errno));
    }
    ::close(sock);
}

void setFlags(const std::string &name, short flags) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    request.ifr_flags = flags;
    if (sock < 0 || ::ioctl(sock, SIOCSIFFLAGS, &request) != 0) {
        fail("cannot set the flags of " + name + ": " + std::strerror(errno));
    }
    ::close(sock);
}

// The returned descriptor keeps the device alive.
int createInterface(const std::string &name) {
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) {
        fail(std::string("cannot open /dev/net/tun: ") + std::strerror(errno));
    }
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(tun, TUNSETIFF, &request) != 0) {
        fail("cannot create " + name + ": " + std::strerror(errno));
    }
    setFlags(name, IFF_UP);
    return tun;
}

void writePid(const QString &directory) {
    QFile file(directory + "/engine.pid");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QByteArray::number(::getpid()));
    }
}

int run(const QString &configPath, const QString &directory) {
    const QJsonObject inbound = tunInbound(configPath);
    const std::string name = inbound.value("interface_name").toString().toStdString();
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (mode() == "slow-stop") {
        std::signal(SIGTERM, SIG_IGN);
        sigdelset(&stopSignals, SIGTERM);
    }
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    writePid(directory);
    if (mode() == "die-before-start") {
        fail("giving up before the interface", 4);
    }
    const int tun = createInterface(name);
    say(stdout, "interface " + name + " up");
    if (inbound.value("auto_route").toBool()) {
        ::usleep(300 * 1000);
        routeEverythingThrough(name);
        say(stdout, "routes through " + name + " set");
    }
    if (mode() == "die-after-start" || mode() == "down-after-start") {
        ::usleep(300 * 1000);
        if (mode() == "die-after-start") {
            fail("dying on purpose", 3);
        }
        setFlags(name, 0);
        say(stdout, "interface " + name + " set down");
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    say(stdout, "stopping");
    ::close(tun);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "check" && argc == 6 && std::strcmp(argv[2], "-c") == 0 && std::strcmp(argv[4], "-D") == 0) {
        if (mode() == "refuse") {
            fail("FATAL decode config: inbounds[0]: unknown stack \"imaginary\"");
        }
        say(stdout, "configuration of " + tunInbound(QString::fromLocal8Bit(argv[3])).value("interface_name").toString().toStdString() + " accepted");
        return 0;
    }
    if (command == "run" && argc == 6 && std::strcmp(argv[2], "-c") == 0 && std::strcmp(argv[4], "-D") == 0) {
        return run(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[5]));
    }
    fail("usage: fake-tunnel-engine check -c FILE -D DIRECTORY | run -c FILE -D DIRECTORY", 2);
}
