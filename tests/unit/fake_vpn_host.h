#pragma once

#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace velmoran::testing {

// The host end of the VPN bridge for tests: records every call App makes, answers it as the
// script says, and plays the host's events back to App.
class FakeVpnHost final : public QObject {
    Q_OBJECT

public:
    struct Call {
        QString method;
        QVariant arguments;
        qint64 atNs = 0; // since the host was created
    };

    explicit FakeVpnHost(BinaryMessenger &hostEnd, QObject *parent = nullptr);

    // What "getContainerPath" answers; null: success without a value.
    QVariant containerPath;
    // "start": an error reply with code and message instead of "pending", or "not implemented".
    std::optional<std::pair<QString, QString>> startError;
    bool startNotImplemented = false;
    // Events sent right after the reply to "start" and "stop".
    bool connectAfterStart = false;
    bool disconnectAfterStop = false;
    // "ping": milliseconds per "host:port" or per host; anything else answers -1. Replies wait
    // pingDelayMs.
    QHash<QString, qint64> pingAnswers;
    int pingDelayMs = 0;
    // "stop": an error reply instead of "stopped".
    bool stopFails = false;

    [[nodiscard]] const QList<Call> &calls() const noexcept { return m_calls; }
    [[nodiscard]] QList<Call> callsOf(const QString &method) const;
    [[nodiscard]] int count(const QString &method) const { return int(callsOf(method).size()); }
    // Methods in call order, without "ping" and "getContainerPath".
    [[nodiscard]] QStringList tunnelCalls() const;
    void clear() { m_calls.clear(); }

    // Sends an event to App.
    void send(const QString &event, const QVariant &argument = {});

Q_SIGNALS:
    void called(const QString &method);

private:
    void answer(const MethodCall &call, const MethodReply &reply);

    MethodChannel m_channel;
    QList<Call> m_calls;
    QElapsedTimer m_clock;
};

} // namespace velmoran::testing
