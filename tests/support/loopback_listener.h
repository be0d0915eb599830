#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

namespace velmoran::testing {

// Real TCP endpoints on 127.0.0.1 for probes to aim at.
class LoopbackListener final {
public:
    enum class Kind {
        Accepting, // accepts and closes every connection on its own thread
        FullQueue, // listens with its accept queue already full: new connections get no answer
        Refusing,  // a bound port with no listener: connections are refused at once
    };

    // `port` 0 takes any free port.
    explicit LoopbackListener(Kind kind, quint16 port = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    [[nodiscard]] bool isValid() const noexcept { return m_port != 0; }
    [[nodiscard]] quint16 port() const noexcept { return m_port; }

private:
    void acceptLoop();

    int m_socket = -1;
    int m_queued = -1; // the connection that fills the queue
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
};

} // namespace velmoran::testing
