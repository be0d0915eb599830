/*
 * Plays the native VPN host at the far end of the method channel. It records every incoming call
 * with its arguments and a timestamp, emits called, and answers according to public flags the test
 * sets beforehand. Events such as vpn_connected go back over the same channel through send; for
 * start and stop they follow right after the reply. Methods other than start, stop,
 * getContainerPath and ping get notImplemented.
 */
#include "fake_vpn_host.h"

#include <QTimer>

namespace velmoran::testing {

FakeVpnHost::FakeVpnHost(BinaryMessenger &hostEnd, QObject *parent)
    : QObject(parent), m_channel(QStringLiteral("com.velmoran/vpn"), &hostEnd) {
    // Recorded times are nanoseconds since the host was made, so tests can measure the gaps
    // between calls.
    m_clock.start();
    m_channel.setMethodCallHandler(
        [this](const MethodCall &call, const MethodReply &reply) { answer(call, reply); });
}

QList<FakeVpnHost::Call> FakeVpnHost::callsOf(const QString &method) const {
    QList<Call> matching;
    for (const Call &call : m_calls) {
        if (call.method == method) {
            matching.append(call);
        }
    }
    return matching;
}

QStringList FakeVpnHost::tunnelCalls() const {
    QStringList methods;
    for (const Call &call : m_calls) {
        // ping and getContainerPath are left out, so tests can compare just the sequence of tunnel
        // calls, such as {"start", "stop"}.
        if (call.method != QStringLiteral("ping") && call.method != QStringLiteral("getContainerPath")) {
            methods.append(call.method);
        }
    }
    return methods;
}

void FakeVpnHost::send(const QString &event, const QVariant &argument) {
    m_channel.notify(event, argument);
}

void FakeVpnHost::answer(const MethodCall &call, const MethodReply &reply) {
    // Each call is recorded before it is answered, including calls that then fail.
    m_calls.append(Call{call.method, call.arguments, m_clock.nsecsElapsed()});
    Q_EMIT called(call.method);
    if (call.method == QStringLiteral("start")) {
        // notImplemented takes precedence over startError. startError first sends vpn_error
        // carrying its message, the pair's second element, then answers with its code and message.
        if (startNotImplemented) {
            reply.notImplemented();
        } else if (startError) {
            send(QStringLiteral("vpn_error"), startError->second);
            reply.error(startError->first, startError->second);
        } else {
            reply.success(QStringLiteral("pending"));
            if (connectAfterStart) {
                send(QStringLiteral("vpn_connected"));
            }
        }
    } else if (call.method == QStringLiteral("stop")) {
        if (stopFails) {
            reply.error(QStringLiteral("STOP_ERROR"), QStringLiteral("cannot stop"));
            return;
        }
        reply.success(QStringLiteral("stopped"));
        if (disconnectAfterStop) {
            send(QStringLiteral("vpn_disconnected"));
        }
    } else if (call.method == QStringLiteral("getContainerPath")) {
        reply.success(containerPath);
    } else if (call.method == QStringLiteral("ping")) {
        const QVariantMap arguments = call.arguments.toMap();
        const QString host = arguments.value(QStringLiteral("host")).toString();
        const QString endpoint = host + QLatin1Char(':') + arguments.value(QStringLiteral("port")).toString();
        const qint64 milliseconds = pingAnswers.value(endpoint, pingAnswers.value(host, -1));
        if (pingDelayMs <= 0) {
            reply.success(milliseconds);
            return;
        }
        // The reply is copied into the timer, and with this as the context the answer is dropped
        // if the host is destroyed first.
        QTimer::singleShot(pingDelayMs, this, [reply, milliseconds] { reply.success(milliseconds); });
    } else {
        reply.notImplemented();
    }
}

} // namespace velmoran::testing
