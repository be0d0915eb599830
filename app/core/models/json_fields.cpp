/*
 * Reads typed members from one decoded JSON object and records the first problem instead of
 * throwing. Every reader goes through member, which returns nothing once an error is held, so
 * after a failure later reads yield their fallbacks and the first error stays. Required readers
 * fail on absent or null members; optional ones return empty or the caller's fallback, but still
 * fail on a present member of the wrong type. Callers check error() once, after all reads.
 */
#include "core/models/json_fields.h"

#include "core/utils/iso_date_time.h"

#include <QVariant>

#include <cmath>

namespace velmoran {

JsonFields::JsonFields(QVariantMap object) : m_object(std::move(object)) {}

std::optional<QVariant> JsonFields::member(const QString &key, bool required) {
    if (failed()) {
        return std::nullopt;
    }
    const QVariant value = m_object.value(key);
    // An absent key and a JSON null are treated alike.
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
        if (required) {
            failKind(key, QStringLiteral("a value"));
        }
        return std::nullopt;
    }
    return value;
}

void JsonFields::failKind(const QString &key, const QString &expected) {
    // Only the first error is kept; later ones are dropped.
    if (!failed()) {
        m_error = Error{QStringLiteral("TYPE_ERROR"),
                        QStringLiteral("\"%1\": expected %2").arg(key, expected), key};
    }
}

void JsonFields::failFormat(const QString &key, const QString &what) {
    if (!failed()) {
        m_error = Error{QStringLiteral("FORMAT_ERROR"),
                        QStringLiteral("\"%1\": not %2").arg(key, what), key};
    }
}

QString JsonFields::requiredText(const QString &key) {
    return optionalTextImpl(key, true).value_or(QString());
}

std::optional<QString> JsonFields::optionalText(const QString &key) {
    return optionalTextImpl(key, false);
}

QString JsonFields::textOr(const QString &key, const QString &fallback) {
    return optionalTextImpl(key, false).value_or(fallback);
}

std::optional<QString> JsonFields::optionalTextImpl(const QString &key, bool required) {
    const auto value = member(key, required);
    if (!value) {
        return std::nullopt;
    }
    if (value->typeId() != QMetaType::QString) {
        failKind(key, QStringLiteral("a text"));
        return std::nullopt;
    }
    return value->toString();
}

qint64 JsonFields::requiredInteger(const QString &key) {
    return integerImpl(key, true).value_or(0);
}

std::optional<qint64> JsonFields::optionalInteger(const QString &key) {
    return integerImpl(key, false);
}

qint64 JsonFields::integerOr(const QString &key, qint64 fallback) {
    return integerImpl(key, false).value_or(fallback);
}

std::optional<qint64> JsonFields::integerImpl(const QString &key, bool required) {
    const auto value = member(key, required);
    if (!value) {
        return std::nullopt;
    }
    // Only a LongLong counts, so a value held as Double fails even when it is whole.
    if (value->typeId() != QMetaType::LongLong) {
        failKind(key, QStringLiteral("an integer"));
        return std::nullopt;
    }
    return value->toLongLong();
}

bool JsonFields::requiredFlag(const QString &key) {
    return flagImpl(key, true).value_or(false);
}

bool JsonFields::flagOr(const QString &key, bool fallback) {
    return flagImpl(key, false).value_or(fallback);
}

std::optional<bool> JsonFields::flagImpl(const QString &key, bool required) {
    const auto value = member(key, required);
    if (!value) {
        return std::nullopt;
    }
    if (value->typeId() != QMetaType::Bool) {
        failKind(key, QStringLiteral("a flag"));
        return std::nullopt;
    }
    return value->toBool();
}

QDateTime JsonFields::requiredDateTime(const QString &key) {
    // The member must be present and a text before its format is checked: "yesterday" fails as
    // FORMAT_ERROR, a number as TYPE_ERROR.
    const auto text = optionalTextImpl(key, true);
    if (!text) {
        return {};
    }
    const auto parsed = parseIsoDateTime(*text);
    if (!parsed) {
        failFormat(key, QStringLiteral("an ISO 8601 date-time"));
        return {};
    }
    return *parsed;
}

double JsonFields::requiredDecimal(const QString &key) {
    const auto value = member(key, true);
    if (!value) {
        return 0.0;
    }
    // Numbers are taken as they are; a text such as " 12.50 " is trimmed and parsed to 12.5.
    if (value->typeId() == QMetaType::LongLong || value->typeId() == QMetaType::Double) {
        return value->toDouble();
    }
    // A flag, list or object has no decimal text form, so only texts are left to parse.
    bool ok = false;
    // A flag, list or object leaves ok false and so fails as FORMAT_ERROR, not TYPE_ERROR.
    const double number =
        value->typeId() == QMetaType::QString ? value->toString().trimmed().toDouble(&ok) : 0.0;
    // QString::toDouble also takes "inf" and "nan", which are no prices.
    if (!ok || !std::isfinite(number)) {
        failFormat(key, QStringLiteral("a decimal number"));
        return 0.0;
    }
    return number;
}

} // namespace velmoran
