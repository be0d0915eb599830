#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace velmoran::backend {

// Stands in for the mail service: each code "sent" to an address is logged as
// "outbox <email> <code>" and kept (the newest per address) for GET /dev/outbox.
class Outbox final {
public:
    void deliver(const QString &email, const QString &code);
    [[nodiscard]] std::optional<QString> latest(const QString &email) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_codes;
};

} // namespace velmoran::backend
