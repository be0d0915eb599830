#pragma once

#include "core/utils/done.h"
#include "core/utils/result.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

// A protected text store for credentials. Reads give no value for a missing key; every other
// problem is an Error.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    [[nodiscard]] virtual QCoro::Task<Result<std::optional<QString>>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<Done> write(QString key, QString value) = 0;
    // Removing a missing key succeeds.
    [[nodiscard]] virtual QCoro::Task<Done> remove(QString key) = 0;
};

} // namespace velmoran
