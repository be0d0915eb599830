#pragma once

#include <QString>

#include <stdexcept>

namespace velmoran::backend {

// A refusal meant for the client: HTTP status plus the text of the "error" member. Thrown before
// anything was written, so the surrounding transaction is rolled back.
class ApiError final : public std::runtime_error {
public:
    ApiError(int status, const QString &message)
        : std::runtime_error(message.toStdString()), m_status(status), m_message(message) {}

    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QString &message() const { return m_message; }

private:
    int m_status;
    QString m_message;
};

} // namespace velmoran::backend
