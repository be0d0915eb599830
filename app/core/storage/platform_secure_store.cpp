/*
 * Forwards each secure-store call to a backend chosen on first use: a keychain store when the
 * probe reports a Secret Service, otherwise an in-memory store. The choice then holds for the
 * object's life, and usesMemory reflects it.
 */
#include "core/storage/platform_secure_store.h"

#include "core/storage/keychain_secure_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/secret_service_probe.h"

#include <QLoggingCategory>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcSecureStore, "velmoran.storage")
}

PlatformSecureStore::PlatformSecureStore(Probe probe, QString service)
    : m_probe(std::move(probe)), m_service(std::move(service)) {
    // An empty probe is replaced by one that asks the session bus for a Secret Service.
    if (!m_probe) {
        m_probe = [] { return SecretServiceProbe::isAvailableOnSessionBus(); };
    }
}

PlatformSecureStore::~PlatformSecureStore() = default;

SecureStore &PlatformSecureStore::backend() {
    // The probe runs only while no backend exists, so it runs at most once and the warning is
    // logged at most once.
    if (!m_backend) {
        if (m_probe()) {
            m_backend = std::make_unique<KeychainSecureStore>(m_service);
        } else {
            m_usesMemory = true;
            m_backend = std::make_unique<MemorySecureStore>();
            qCWarning(lcSecureStore) << "no Secret Service answers: the session and caches are kept"
                                        " in memory for this run only";
        }
    }
    return *m_backend;
}

QCoro::Task<Result<std::optional<QString>>> PlatformSecureStore::read(QString key) {
    auto reading = backend().read(std::move(key));
    auto result = co_await reading;
    co_return result;
}

QCoro::Task<Done> PlatformSecureStore::write(QString key, QString value) {
    auto writing = backend().write(std::move(key), std::move(value));
    auto result = co_await writing;
    co_return result;
}

QCoro::Task<Done> PlatformSecureStore::remove(QString key) {
    auto removing = backend().remove(std::move(key));
    auto result = co_await removing;
    co_return result;
}

} // namespace velmoran
