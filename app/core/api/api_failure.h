#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace velmoran {

// Why a backend call failed. The first seven are the transport's own; TypeError is an answer of
// the wrong shape, TimeLimit the caller's own limit on waiting.
enum class ApiFailureKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadAnswer, // a status outside 200 to 299
    ConnectionError,
    Cancelled,
    Unknown,
    TypeError,
    TimeLimit,
};

struct ApiFailure final {
    ApiFailureKind kind = ApiFailureKind::Unknown;
    std::optional<int> statusCode; // when an answer was received
    QVariant body;                 // the decoded answer, if it could be decoded
    QString message;

    [[nodiscard]] bool hasAnswer() const noexcept { return statusCode.has_value(); }
    // The answer's "error" member when it is a text, else empty.
    [[nodiscard]] QString errorText() const;
    // The backend could not be reached at all.
    [[nodiscard]] bool isUnreachable() const noexcept {
        return kind == ApiFailureKind::ConnectionTimeout || kind == ApiFailureKind::ConnectionError;
    }

    [[nodiscard]] static QString kindName(ApiFailureKind kind);
};

} // namespace velmoran
