/*
 * Reads the "error" member of a failed answer whose body is a map. Scalar values become text;
 * everything else becomes an empty string.
 */
#include "backend_error.h"

#include <QVariantMap>

namespace velmoran {

QString BackendError::text(const ApiFailure &failure) {
    if (!failure.hasAnswer() || failure.body.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    const QVariant error = failure.body.toMap().value(QStringLiteral("error"));
    switch (error.typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::Bool:
        return error.toString();
    // Lists, maps, null and other types all yield an empty string.
    default:
        return {};
    }
}

} // namespace velmoran
