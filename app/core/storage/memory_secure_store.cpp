/*
 * Holds secrets in a hash for the life of the object. Reading an absent key gives an empty
 * optional, and write and remove always succeed.
 */
#include "core/storage/memory_secure_store.h"

namespace velmoran {

QCoro::Task<Result<std::optional<QString>>> MemorySecureStore::read(QString key) {
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd()) {
        co_return std::optional<QString>();
    }
    co_return std::optional<QString>(*found);
}

QCoro::Task<Done> MemorySecureStore::write(QString key, QString value) {
    m_values.insert(key, value);
    co_return done();
}

QCoro::Task<Done> MemorySecureStore::remove(QString key) {
    m_values.remove(key);
    co_return done();
}

} // namespace velmoran
