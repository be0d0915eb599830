#pragma once

#include "core/storage/secure_store.h"

#include <QHash>

namespace velmoran {

// Values held for this run only: the stand-in where no Secret Service answers, and the store of
// tests.
class MemorySecureStore final : public SecureStore {
public:
    [[nodiscard]] QCoro::Task<Result<std::optional<QString>>> read(QString key) override;
    [[nodiscard]] QCoro::Task<Done> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<Done> remove(QString key) override;

    [[nodiscard]] qsizetype size() const noexcept { return m_values.size(); }

private:
    QHash<QString, QString> m_values;
};

} // namespace velmoran
