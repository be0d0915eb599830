#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

namespace velmoran {

// The answer slot of one message. Copies share it; the first send wins, later ones are ignored,
// and when the last copy goes without a send the sender still gets an empty reply, so no caller
// waits forever on a handler that forgot to answer.
class MessengerReply final {
public:
    using Deliver = std::function<void(QByteArray)>;

    MessengerReply() = default;
    explicit MessengerReply(Deliver deliver);

    void send(QByteArray reply) const;

private:
    class Slot;
    std::shared_ptr<Slot> m_slot;
};

} // namespace velmoran
