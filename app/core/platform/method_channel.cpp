/*
 * Encodes method calls with StandardMethodCodec and carries them over a BinaryMessenger:
 * invokeMethod awaits a decoded reply, notify sends and forgets, and setMethodCallHandler decodes
 * incoming calls before passing them on with a reply object.
 */
#include "core/platform/method_channel.h"

#include "core/platform/standard_method_codec.h"

#include <QLoggingCategory>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcChannel, "velmoran.channel")
}

MethodChannel::MethodChannel(QString name, BinaryMessenger *messenger)
    : m_name(std::move(name)), m_messenger(messenger) {}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) {
    const auto message = StandardMethodCodec::encodeMethodCall({method, arguments});
    if (!message) {
        // Arguments the codec cannot encode become an error result carrying the codec's code;
        // nothing is sent.
        co_return MethodResult::error(message.error().code, message.error().message);
    }
    if (m_messenger.isNull()) {
        // With the messenger gone the call reports not implemented rather than waiting.
        co_return MethodResult::notImplemented();
    }
    const QString channel = m_name;
    const QByteArray bytes = message.value();
    auto request = m_messenger->request(channel, bytes);
    const QByteArray reply = co_await request;
    co_return StandardMethodCodec::decodeResult(reply);
}

void MethodChannel::notify(const QString &method, const QVariant &arguments) {
    const auto message = StandardMethodCodec::encodeMethodCall({method, arguments});
    if (!message) {
        qCWarning(lcChannel) << "event not sent:" << method << message.error().message;
        return;
    }
    if (!m_messenger.isNull()) {
        m_messenger->send(m_name, message.value());
    }
}

void MethodChannel::setMethodCallHandler(CallHandler handler) {
    if (m_messenger.isNull()) {
        return;
    }
    if (!handler) {
        // Clears the channel's handler, so later incoming calls get the empty reply.
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray &message, MessengerReply reply) {
            const MethodReply methodReply(std::move(reply));
            const auto call = StandardMethodCodec::decodeMethodCall(message);
            if (!call) {
                // A message that does not decode is answered with the codec's error instead of
                // reaching the handler.
                methodReply.error(call.error().code, call.error().message);
                return;
            }
            handler(call.value(), methodReply);
        });
}

} // namespace velmoran
