#pragma once

#include "core/utils/error.h"

#include <QDateTime>
#include <QVariantMap>
#include <QString>

#include <optional>

namespace velmoran {

// Reads typed members of one decoded JSON object (see JsonDecoder). The first member that does not fit is remembered as
// the error (naming its key); later reads return defaults, so a record is either whole or failed.
class JsonFields final {
public:
    explicit JsonFields(QVariantMap object);

    [[nodiscard]] QString requiredText(const QString &key);
    [[nodiscard]] std::optional<QString> optionalText(const QString &key);
    [[nodiscard]] QString textOr(const QString &key, const QString &fallback);

    [[nodiscard]] qint64 requiredInteger(const QString &key);
    [[nodiscard]] std::optional<qint64> optionalInteger(const QString &key);
    [[nodiscard]] qint64 integerOr(const QString &key, qint64 fallback);

    [[nodiscard]] bool requiredFlag(const QString &key);
    [[nodiscard]] bool flagOr(const QString &key, bool fallback);

    [[nodiscard]] QDateTime requiredDateTime(const QString &key);
    // A number, or a text holding a decimal number.
    [[nodiscard]] double requiredDecimal(const QString &key);

    [[nodiscard]] const std::optional<Error> &error() const noexcept { return m_error; }


private:
    [[nodiscard]] bool failed() const noexcept { return m_error.has_value(); }
    // The member when present and not null; records a failure when required and absent.
    [[nodiscard]] std::optional<QVariant> member(const QString &key, bool required);
    [[nodiscard]] std::optional<QString> optionalTextImpl(const QString &key, bool required);
    [[nodiscard]] std::optional<qint64> integerImpl(const QString &key, bool required);
    [[nodiscard]] std::optional<bool> flagImpl(const QString &key, bool required);
    void failKind(const QString &key, const QString &expected);
    void failFormat(const QString &key, const QString &what);

    QVariantMap m_object;
    std::optional<Error> m_error;
};

} // namespace velmoran
