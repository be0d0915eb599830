#pragma once

#include "core/platform/messenger_reply.h"
#include "core/platform/method_result.h"

namespace velmoran {

// What a method-call handler answers with; exactly one answer reaches the caller.
class MethodReply final {
public:
    explicit MethodReply(MessengerReply reply);

    void success(QVariant value = {}) const;
    void error(QString code, QString message = {}, QVariant details = {}) const;
    void notImplemented() const;
    void send(const MethodResult &result) const;

private:
    MessengerReply m_reply;
};

} // namespace velmoran
