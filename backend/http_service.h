#pragma once

#include "reply.h"

#include <httplib.h>

#include <QString>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace velmoran::backend {

using Handler = std::function<Reply(const httplib::Request &)>;

template <typename Owner>
[[nodiscard]] Handler memberHandler(Owner *owner, Reply (Owner::*method)(const httplib::Request &))
{
    return [owner, method](const httplib::Request &request) { return (owner->*method)(request); };
}

// The HTTP side of the service: routes, one log line per request, JSON errors for everything
// that goes wrong (unknown paths, wrong methods, oversized or malformed requests, failures).
class HttpService final {
public:
    static constexpr size_t maxBodyBytes = 64 * 1024;

    HttpService();

    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler);
    void del(const std::string &pattern, Handler handler);
    // A GET route that writes its own answer (files).
    void getRaw(const std::string &pattern, httplib::Server::Handler handler);

    // Every answer waits this long before it is written. Each request waits on its own worker,
    // so requests in flight together are not queued behind each other's delay.
    void setAnswerDelay(std::chrono::milliseconds delay);

    // Binds the listening socket; returns the port, or -1.
    [[nodiscard]] int bind(const QString &host, int port);
    // Serves until stop(); false when serving failed.
    bool run();
    void stop();

    [[nodiscard]] static bool isLoopback(const httplib::Request &request);
    [[nodiscard]] static std::string literalPattern(const std::string &path);

private:
    enum class Method { Get, Post, Delete };

    void add(Method method, const std::string &pattern, Handler handler);
    void installFallbacks();
    void fallback(const httplib::Request &request, httplib::Response &response) const;
    static void respond(const Handler &handler, const httplib::Request &request,
                        httplib::Response &response);
    static void logRequest(const httplib::Request &request, const httplib::Response &response);

    httplib::Server m_server;
    std::vector<std::pair<Method, std::regex>> m_routes;
};

} // namespace velmoran::backend
