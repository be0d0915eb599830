/*
 * Delivers byte messages between two linked messenger ends, each on a queued event-loop turn, and
 * turns the reply path into a callback or a coroutine result. send queues delivery to the peer,
 * receive dispatches to that channel's handler, and the MessengerReply carries the answer back
 * through the sender's own queue; request wraps send so it can be awaited.
 */
#include "core/platform/binary_messenger.h"

#include "core/utils/callback_awaiter.h"

#include <QMetaObject>

namespace velmoran {

BinaryMessenger::BinaryMessenger(QObject *parent) : QObject(parent) {}

// Each end holds the other only through a QPointer, so either can be destroyed; messages aimed at
// a destroyed peer are dropped.
void BinaryMessenger::link(BinaryMessenger &first, BinaryMessenger &second) {
    first.m_peer = &second;
    second.m_peer = &first;
}

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler) {
    // An empty handler removes the channel, so hasMessageHandler reports false again.
    if (handler) {
        m_handlers.insert(channel, std::move(handler));
    } else {
        m_handlers.remove(channel);
    }
}

bool BinaryMessenger::hasMessageHandler(const QString &channel) const {
    return m_handlers.contains(channel);
}

void BinaryMessenger::send(const QString &channel, QByteArray message, ReplyCallback onReply) {
    // Replies come back through this end's event loop turn, and only while this end lives.
    QPointer<BinaryMessenger> self(this);
    MessengerReply reply([self, onReply = std::move(onReply)](QByteArray bytes) {
        if (!onReply || self.isNull()) {
            return;
        }
        // Queuing here too keeps the reply callback off the handler's stack.
        QMetaObject::invokeMethod(
            self.data(),
            [self, onReply, bytes = std::move(bytes)] {
                if (!self.isNull()) {
                    onReply(bytes);
                }
            },
            Qt::QueuedConnection);
    });
    // Without a live peer the queued call runs on this end and only drops the reply.
    QPointer<BinaryMessenger> peer = m_peer;
    QObject *context = peer.isNull() ? static_cast<QObject *>(this) : peer.data();
    QMetaObject::invokeMethod(
        context,
        [peer, channel, message = std::move(message), reply]() mutable {
            if (peer.isNull()) {
                return; // dropping the reply answers "empty"
            }
            peer->receive(channel, message, std::move(reply));
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::receive(const QString &channel, const QByteArray &message,
                              MessengerReply reply) {
    const auto handler = m_handlers.constFind(channel);
    if (handler == m_handlers.cend()) {
        return; // no receiver: the dropped reply answers "empty"
    }
    const Handler copy = *handler; // the handler may replace itself while running
    copy(message, std::move(reply));
}

QCoro::Task<QByteArray> BinaryMessenger::request(QString channel, QByteArray message) {
    // Named awaiter, no temporaries inside co_await: GCC 12 mishandles their lifetimes.
    QPointer<BinaryMessenger> self(this);
    CallbackAwaiter<QByteArray> awaiter(
        [self, channel, message](CallbackAwaiter<QByteArray>::Complete complete) {
            // A messenger gone before the request starts answers with an empty reply instead of
            // leaving the coroutine suspended.
            if (self.isNull()) {
                complete(QByteArray());
                return;
            }
            self->send(channel, message, std::move(complete));
        });
    QByteArray reply = co_await awaiter;
    co_return reply;
}

} // namespace velmoran
