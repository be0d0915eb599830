#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

class QThread;

namespace velmoran::testing {

class ChaosProxyWorker;

// An HTTP/1.1 proxy on 127.0.0.1 in front of a real backend that, per request path, can be told
// at run time to misbehave. Every connection carries one request and is closed after its answer.
// It runs on a thread of its own, so a test may block on other sockets while it serves.
class ChaosProxy final {
public:
    enum class Mode {
        Pass,         // forwarded untouched
        Delay,        // forwarded after holding the request for a while
        Reset,        // part of an answer, then a TCP reset
        Oversize,     // a well-formed answer larger than any client should hold
        Truncate,     // an answer shorter than its Content-Length, then an orderly close
        NotJson,      // status 200 with an HTML page
        WrongShape,   // status 200 with JSON that is not what the path answers
        Unauthorized, // status 401, as the backend answers a revoked session
        ServerError,  // status 500, as the backend answers its own fault
    };

    // One request as it came in, and what was done with it.
    struct Seen final {
        QByteArray method;
        QString target;
        QByteArray authorization;
        Mode mode = Mode::Pass;
    };

    static constexpr qint64 oversizeBytes = 6 * 1024 * 1024;

    explicit ChaosProxy(QUrl upstream);
    ~ChaosProxy();
    ChaosProxy(const ChaosProxy &) = delete;
    ChaosProxy &operator=(const ChaosProxy &) = delete;

    [[nodiscard]] bool start(QString *error);
    // "http://127.0.0.1:PORT", the address a client is given instead of the upstream's.
    [[nodiscard]] QString url() const;

    // Requests whose path starts with `pathPrefix` (and whose method is `method`, when given)
    // get `mode` from now on; the longest matching prefix wins. `delayMs` is the hold of Delay;
    // `body` replaces the default JSON of WrongShape.
    void setMode(const QString &pathPrefix, Mode mode, const QByteArray &method = {},
                 int delayMs = 0, const QByteArray &body = {});
    // Everything passes again.
    void passAll();

    [[nodiscard]] QList<Seen> seen() const;
    // Requests seen so far; `seenSince(count)` gives the later ones.
    [[nodiscard]] qsizetype seenCount() const;
    [[nodiscard]] QList<Seen> seenSince(qsizetype count) const;

    [[nodiscard]] static QString modeName(Mode mode);

    struct Rule final {
        QString prefix;
        QByteArray method;
        Mode mode = Mode::Pass;
        int delayMs = 0;
        QByteArray body;
    };
    // What the proxy does with a request; the worker asks on every request.
    [[nodiscard]] Rule ruleFor(const QByteArray &method, const QString &path) const;
    void record(Seen seen);

private:
    QUrl m_upstream;
    quint16 m_port = 0;
    mutable std::mutex m_lock;
    QList<Rule> m_rules;
    QList<Seen> m_seen;
    std::unique_ptr<QThread> m_thread;
    ChaosProxyWorker *m_worker = nullptr;
};

} // namespace velmoran::testing
