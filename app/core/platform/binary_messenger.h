#pragma once

#include "core/platform/messenger_reply.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>

namespace velmoran {

// One end of the byte pipe between App and the host. Messages sent on a channel reach the
// handler that the other end installed for that channel, always on a later turn of the event
// loop; a channel without a handler answers with an empty reply.
class BinaryMessenger final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QByteArray &message, MessengerReply reply)>;
    using ReplyCallback = std::function<void(QByteArray reply)>;

    explicit BinaryMessenger(QObject *parent = nullptr);

    // Joins two ends; each delivers to the other.
    static void link(BinaryMessenger &first, BinaryMessenger &second);

    void setMessageHandler(const QString &channel, Handler handler);
    [[nodiscard]] bool hasMessageHandler(const QString &channel) const;

    void send(const QString &channel, QByteArray message, ReplyCallback onReply = {});
    [[nodiscard]] QCoro::Task<QByteArray> request(QString channel, QByteArray message);

private:
    void receive(const QString &channel, const QByteArray &message, MessengerReply reply);

    QPointer<BinaryMessenger> m_peer;
    QHash<QString, Handler> m_handlers;
};

} // namespace velmoran
