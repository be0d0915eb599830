/*
 * Derives readable values from a failed backend call: the answer body's error text, and a fixed
 * name for each failure kind that the transport writes into its log lines.
 */
#include "core/api/api_failure.h"

#include <QVariantMap>

namespace velmoran {

QString ApiFailure::errorText() const {
    // Only a decoded JSON object can carry an error member, so a list, a bare text or an undecoded
    // body gives empty.
    if (body.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    const QVariant error = body.toMap().value(QStringLiteral("error"));
    // A non-text member such as {"error": 5} gives empty, not the number converted to text.
    return error.typeId() == QMetaType::QString ? error.toString() : QString();
}

QString ApiFailure::kindName(ApiFailureKind kind) {
    switch (kind) {
    case ApiFailureKind::ConnectionTimeout: return QStringLiteral("connectionTimeout");
    case ApiFailureKind::SendTimeout: return QStringLiteral("sendTimeout");
    case ApiFailureKind::ReceiveTimeout: return QStringLiteral("receiveTimeout");
    case ApiFailureKind::BadAnswer: return QStringLiteral("badResponse");
    case ApiFailureKind::ConnectionError: return QStringLiteral("connectionError");
    case ApiFailureKind::Cancelled: return QStringLiteral("cancel");
    case ApiFailureKind::Unknown: return QStringLiteral("unknown");
    case ApiFailureKind::TypeError: return QStringLiteral("typeError");
    case ApiFailureKind::TimeLimit: return QStringLiteral("timeLimit");
    }
    // Reached only for a value outside the enumerators, since each enumerator returns above.
    return QStringLiteral("unknown");
}

} // namespace velmoran
