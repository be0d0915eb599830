/*
 * Shares one answer slot among copies of a reply so that it is answered at most once.
 */
#include "core/platform/messenger_reply.h"

namespace velmoran {

class MessengerReply::Slot final {
public:
    explicit Slot(Deliver deliver) : m_deliver(std::move(deliver)) {}
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    // Destroying the last copy unanswered sends an empty reply.
    ~Slot() { send(QByteArray()); }

    void send(QByteArray reply) {
        if (m_deliver) {
            // Clearing the function before calling it makes any later send a no-op.
            std::exchange(m_deliver, nullptr)(std::move(reply));
        }
    }

private:
    Deliver m_deliver;
};

MessengerReply::MessengerReply(Deliver deliver)
    : m_slot(std::make_shared<Slot>(std::move(deliver))) {}

void MessengerReply::send(QByteArray reply) const {
    if (m_slot) {
        m_slot->send(std::move(reply));
    }
}

} // namespace velmoran
