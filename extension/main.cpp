// velmoran-packet-tunnel OPTIONS_FILE: runs the tunnel engine for the host; see PacketTunnel.
#include "packet_tunnel.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>

namespace {

// The container is the directory that holds the options file, made absolute for the engine's -D.
[[nodiscard]] std::string containerOf(const std::string &optionsPath) {
    const std::size_t slash = optionsPath.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : optionsPath.substr(0, slash);
    char resolved[PATH_MAX];
    return ::realpath(directory.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A detached start may come with standard descriptors closed; files opened later would take
// their numbers, and the engine's output would end up wherever they point.
void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) < 0) {
            std::_Exit(velmoran::PacketTunnel::Invalid);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    openStandardDescriptors();
    if (argc != 2 || argv[1][0] == '\0') {
        std::fputs("usage: velmoran-packet-tunnel OPTIONS_FILE\n", stderr);
        return velmoran::PacketTunnel::Invalid;
    }
    const std::string optionsPath = argv[1];
    const std::string container = containerOf(optionsPath);
    if (container.empty()) {
        std::fprintf(stderr, "velmoran-packet-tunnel: the directory of %s is not there\n", optionsPath.c_str());
        return velmoran::PacketTunnel::Invalid;
    }
    velmoran::PacketTunnel tunnel(container);
    return tunnel.run(optionsPath);
}
