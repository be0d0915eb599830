/*
 * Keeps the newest code per address in a hash guarded by the mutex, each insert replacing the
 * previous one, and logs after releasing the lock. latest returns nothing for an unknown address.
 */
#include "outbox.h"

#include "log.h"

namespace velmoran::backend {

void Outbox::deliver(const QString &email, const QString &code)
{
    {
        const std::lock_guard guard(m_mutex);
        m_codes.insert(email, code);
    }
    Log::line(QStringLiteral("outbox %1 %2").arg(email, code));
}

std::optional<QString> Outbox::latest(const QString &email) const
{
    const std::lock_guard guard(m_mutex);
    const auto it = m_codes.constFind(email);
    if (it == m_codes.cend())
        return std::nullopt;
    return *it;
}

} // namespace velmoran::backend
