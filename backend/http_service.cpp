/*
 * Wraps a cpp-httplib server so that every answer goes out as a JSON Reply and each request is
 * logged as one line with its duration. This covers unknown paths, wrong methods, oversized bodies
 * and handler failures. Routes added through get, post, del and getRaw are also kept in m_routes,
 * which the catch-all fallbacks use to tell 405 from 404. Routes must be added before bind,
 * because bind installs the catch-alls and the server takes the first pattern that matches. A
 * thread-local start time links the pre-routing handler to the logger.
 */
#include "http_service.h"

#include "api_error.h"
#include "log.h"

#include <chrono>
#include <thread>

namespace velmoran::backend {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Start of the request this worker thread is answering; unset for answers given before routing
// (an oversized body, a malformed request line).
thread_local SteadyClock::time_point requestStart{};

// Control characters such as a newline become '?', so a request path stays on a single log line.
QString printable(const std::string &text)
{
    QString result = QString::fromUtf8(text);
    for (QChar &c : result) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return result;
}

QString errorText(int status)
{
    // These are messages for the statuses the server itself produces. Any other 4xx gets a generic
    // refusal and any 5xx gets the internal-error text.
    switch (status) {
    case 400:
        return QStringLiteral("Некорректный запрос");
    case 404:
        return QStringLiteral("Не найдено");
    case 405:
        return QStringLiteral("Метод не поддерживается");
    case 413:
        return QStringLiteral("Слишком большой запрос");
    case 414:
        return QStringLiteral("Слишком длинный адрес");
    default:
        return status >= 500 ? QStringLiteral("Внутренняя ошибка сервера")
                             : QStringLiteral("Запрос отклонён");
    }
}

} // namespace

HttpService::HttpService()
{
    // The server refuses bodies over 64 KiB before routing, and the error handler below answers
    // them with 413.
    m_server.set_payload_max_length(maxBodyBytes);
    // Ten-second read and write timeouts stop a stalled client from holding a worker indefinitely.
    m_server.set_read_timeout(10, 0);
    m_server.set_write_timeout(10, 0);
    // Stamps the start time for logRequest and returns Unhandled so normal routing goes on.
    m_server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        requestStart = SteadyClock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        // Only empty bodies are filled, so a Reply already written by a handler or fallback is
        // kept.
        if (response.body.empty())
            Reply::failure(response.status, errorText(response.status)).writeTo(response);
    });
    // Catches exceptions escaping raw handlers, which respond does not wrap; the exception itself
    // is not logged here.
    m_server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
            Reply::failure(500, errorText(500)).writeTo(response);
        });
    m_server.set_logger(&HttpService::logRequest);
}

void HttpService::get(const std::string &pattern, Handler handler)
{
    add(Method::Get, pattern, std::move(handler));
}

void HttpService::post(const std::string &pattern, Handler handler)
{
    add(Method::Post, pattern, std::move(handler));
}

void HttpService::del(const std::string &pattern, Handler handler)
{
    add(Method::Delete, pattern, std::move(handler));
}

void HttpService::getRaw(const std::string &pattern, httplib::Server::Handler handler)
{
    // Recorded like any other route so that fallback can answer 405 for this path.
    m_routes.emplace_back(Method::Get, std::regex(pattern));
    m_server.Get(pattern, std::move(handler));
}

void HttpService::add(Method method, const std::string &pattern, Handler handler)
{
    m_routes.emplace_back(method, std::regex(pattern));
    // The handler is moved into the closure, which the server keeps for its whole lifetime.
    auto route = [handler = std::move(handler)](const httplib::Request &request,
                                                httplib::Response &response) {
        respond(handler, request, response);
    };
    switch (method) {
    case Method::Get:
        m_server.Get(pattern, std::move(route));
        break;
    case Method::Post:
        m_server.Post(pattern, std::move(route));
        break;
    case Method::Delete:
        m_server.Delete(pattern, std::move(route));
        break;
    }
}

void HttpService::respond(const Handler &handler, const httplib::Request &request,
                          httplib::Response &response)
{
    Reply reply;
    try {
        // An ApiError passes its own status and message to the client. Any other exception is
        // logged with the path and answered with a generic 500, so its text never reaches the
        // client.
        reply = handler(request);
    } catch (const ApiError &error) {
        reply = Reply::failure(error.status(), error.message());
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("failure in %1: %2")
                      .arg(printable(request.path), QString::fromUtf8(error.what())));
        reply = Reply::failure(500, errorText(500));
    }
    reply.writeTo(response);
}

void HttpService::installFallbacks()
{
    // Registered last, so they only see requests no route took.
    const auto fallback = [this](const httplib::Request &request, httplib::Response &response) {
        this->fallback(request, response);
    };
    const std::string any = ".*";
    m_server.Get(any, fallback);
    m_server.Post(any, fallback);
    m_server.Put(any, fallback);
    m_server.Patch(any, fallback);
    m_server.Delete(any, fallback);
    // PUT, PATCH and OPTIONS are covered too, so they get 405 on known paths even though no route
    // uses them.
    m_server.Options(any, fallback);
}

void HttpService::fallback(const httplib::Request &request, httplib::Response &response) const
{
    // Methods are not compared: a known path that reaches this point was asked with a method its
    // routes lack. POST on "/api/devices" gives 405, while "/nope" gives 404.
    for (const auto &[method, pattern] : m_routes) {
        if (std::regex_match(request.path, pattern)) {
            Reply::failure(405, errorText(405)).writeTo(response);
            return;
        }
    }
    Reply::failure(404, errorText(404)).writeTo(response);
}

void HttpService::setAnswerDelay(std::chrono::milliseconds delay)
{
    // After routing, so the answers given before it (oversized or malformed requests) wait too.
    m_server.set_post_routing_handler([delay](const httplib::Request &, httplib::Response &) {
        std::this_thread::sleep_for(delay);
    });
}

int HttpService::bind(const QString &host, int port)
{
    // Fallbacks are added here, after every route installed so far.
    installFallbacks();
    const std::string address = host.toStdString();
    // Port 0 lets the system choose a free port, which is returned, or -1 on failure.
    if (port == 0)
        return m_server.bind_to_any_port(address);
    return m_server.bind_to_port(address, port) ? port : -1;
}

bool HttpService::run()
{
    // Blocks the calling thread until stop() is called from another thread or listening fails.
    return m_server.listen_after_bind();
}

void HttpService::stop()
{
    m_server.stop();
}

bool HttpService::isLoopback(const httplib::Request &request)
{
    const std::string &peer = request.remote_addr;
    // Accepts IPv4 127.x.x.x, IPv6 ::1 and IPv4-mapped ::ffff:127.x; rfind with position 0 acts as
    // a prefix test.
    return peer.rfind("127.", 0) == 0 || peer == "::1" || peer.rfind("::ffff:127.", 0) == 0;
}

std::string HttpService::literalPattern(const std::string &path)
{
    // Every regex metacharacter gets a backslash in front, so "/a.b" becomes "/a\.b".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(path, special, R"(\$&)");
}

void HttpService::logRequest(const httplib::Request &request, const httplib::Response &response)
{
    qint64 ms = 0;
    // An unset start, for answers given before routing, is logged as 0ms.
    if (requestStart != SteadyClock::time_point{}) {
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now()
                                                                   - requestStart)
                 .count();
    }
    // Reset so that a later pre-routing answer on this worker cannot reuse a stale start.
    requestStart = {};
    // The path only: queries can carry tokens and addresses.
    Log::line(QStringLiteral("%1 %2 %3 %4ms")
                  .arg(printable(request.method), printable(request.path))
                  .arg(response.status)
                  .arg(ms));
}

} // namespace velmoran::backend
