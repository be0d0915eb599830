#pragma once

#include "core/storage/secure_store.h"

namespace velmoran {

// The Secret Service (or the desktop's wallet) through QtKeychain, under one service name.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("velmoran"));

    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    [[nodiscard]] QCoro::Task<Done> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<Done> remove(QString key) override;

private:
    QString m_service;
};

} // namespace velmoran
