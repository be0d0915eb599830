/*
 * Loads the host's start options from a file. readFile reads it whole under a size cap, then
 * read() checks that it is a JSON object with a string "config" and an optional string "serverIp"
 * that parses as an IPv4 or IPv6 address. Every failure returns an object carrying only a one-line
 * error, and no message quotes the file's content.
 */
#include "tunnel_options.h"

#include "unique_fd.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {

namespace {

// Far above any real configuration; keeps a wrong path (a device, a huge file) from eating memory.
constexpr qsizetype kSizeLimit = 16 << 20;

[[nodiscard]] bool readFile(const std::string &path, QByteArray &out, std::string &error) {
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer; the regular-file check
    // comes next.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        error = "cannot read the options file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "the options file " + path + " is not a regular file";
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = "cannot read the options file " + path + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            return true;
        }
        out.append(buffer, got);
        // The check runs after each append, so memory can pass the limit by at most one buffer: 16
        // MiB plus up to 64 KiB.
        if (out.size() > kSizeLimit) {
            error = "the options file " + path + " is too large";
            return false;
        }
    }
}

[[nodiscard]] bool isAddress(const std::string &text) {
    in6_addr address{};
    // in6_addr is large enough to hold either family's result; only the return value matters.
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 || ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

} // namespace

TunnelOptions TunnelOptions::failure(std::string error) {
    TunnelOptions options;
    options.m_error = std::move(error);
    return options;
}

TunnelOptions TunnelOptions::read(const std::string &path) {
    QByteArray text;
    std::string error;
    if (!readFile(path, text, error)) {
        return failure(std::move(error));
    }
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        return failure("the options file is not a JSON object");
    }
    const QJsonObject object = document.object();
    const QJsonValue config = object.value(QStringLiteral("config"));
    if (!config.isString()) {
        return failure("the options carry no configuration text (\"config\")");
    }
    const QJsonValue serverIp = object.value(QStringLiteral("serverIp"));
    // Leaving the key out is allowed, but null, a number or any other non-string value is refused.
    if (!serverIp.isUndefined() && !serverIp.isString()) {
        return failure("the server address (\"serverIp\") is not text");
    }
    TunnelOptions options;
    options.m_configText = config.toString().toUtf8();
    options.m_serverIp = serverIp.toString().toStdString();
    // An empty string skips the address check, so "serverIp": "" counts the same as leaving it
    // out.
    if (!options.m_serverIp.empty() && !isAddress(options.m_serverIp)) {
        return failure("the server address (\"serverIp\") is not an IP address");
    }
    return options;
}

} // namespace velmoran
