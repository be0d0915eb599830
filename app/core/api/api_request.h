#pragma once

#include "core/utils/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace velmoran {

// One call to the backend, as an operation describes it.
struct ApiRequest final {
    QByteArray method;
    QString path;  // percent-encoded, relative to the API base, starting with "/"
    QString query; // percent-encoded, without "?"; empty for none
    std::optional<QByteArray> body;
    QList<std::pair<QByteArray, QByteArray>> headers; // the operation's own headers
    std::optional<std::chrono::milliseconds> timeLimit;
};

// An answer with a 2xx status. `decoded` is false when the body was not JSON.
struct ApiAnswer final {
    int status = 0;
    QVariant body;
    bool decoded = false;
};

// Where the interceptor takes its values from; each read is bounded by the transport.
struct ApiCredentials final {
    std::function<QCoro::Task<Result<std::optional<QString>>>()> token;
    std::function<QCoro::Task<Result<QString>>()> deviceId;
    std::function<QString()> deviceName;
};

} // namespace velmoran
