#pragma once

#include "core/storage/secure_store.h"

#include <functional>
#include <memory>

namespace velmoran {

// The application's secure store: the keychain when a Secret Service answers, otherwise values
// kept in memory for this run only (said once in the log). Secrets never go to disk in the clear.
class PlatformSecureStore final : public SecureStore {
public:
    using Probe = std::function<bool()>;

    // The probe runs once, at the first operation.
    explicit PlatformSecureStore(Probe probe = {}, QString service = QStringLiteral("velmoran"));
    ~PlatformSecureStore() override;

    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    [[nodiscard]] QCoro::Task<Done> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<Done> remove(QString key) override;

    // Valid after the first operation.
    [[nodiscard]] bool usesMemory() const noexcept { return m_usesMemory; }

private:
    [[nodiscard]] SecureStore &backend();

    Probe m_probe;
    QString m_service;
    std::unique_ptr<SecureStore> m_backend;
    bool m_usesMemory = false;
};

} // namespace velmoran
