#pragma once

#include "core/platform/binary_messenger.h"
#include "core/platform/method_reply.h"
#include "core/platform/method_result.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcorotask.h>

#include <functional>

namespace velmoran {

// Named method calls over one messenger end: calls to the other side with one reply each,
// and a handler for the calls that come from it.
class MethodChannel final {
public:
    using CallHandler = std::function<void(const MethodCall &call, const MethodReply &reply)>;

    MethodChannel(QString name, BinaryMessenger *messenger);

    [[nodiscard]] const QString &name() const noexcept { return m_name; }

    [[nodiscard]] QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {});
    // Sends a call whose reply nobody reads (events).
    void notify(const QString &method, const QVariant &arguments = {});

    void setMethodCallHandler(CallHandler handler);

private:
    QString m_name;
    QPointer<BinaryMessenger> m_messenger;
};

} // namespace velmoran
