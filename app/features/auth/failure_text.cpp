/*
 * Renders backend failures as text for the sign-in screens. describe joins a fixed English phrase
 * for the failure kind with the failure's message, isConnectionProblem scans such a text for
 * connection words, and errorCode takes the backend's "error" member out of an error answer. The
 * kind phrases contain the words isConnectionProblem looks for, so describe's output can be fed to
 * it directly.
 */
#include "failure_text.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <array>

namespace velmoran {
namespace {

QString kindWords(const ApiFailure &failure) {
    switch (failure.kind) {
    case ApiFailureKind::ConnectionTimeout: return QStringLiteral("connection timeout");
    case ApiFailureKind::SendTimeout: return QStringLiteral("send timeout");
    case ApiFailureKind::ReceiveTimeout: return QStringLiteral("receive timeout");
    case ApiFailureKind::BadAnswer:
        // A bad answer without a status code reads as status 0.
        return QStringLiteral("bad response (status %1)").arg(failure.statusCode.value_or(0));
    case ApiFailureKind::ConnectionError: return QStringLiteral("connection error");
    case ApiFailureKind::Cancelled: return QStringLiteral("request cancelled");
    case ApiFailureKind::TypeError: return QStringLiteral("unexpected answer");
    case ApiFailureKind::TimeLimit: return QStringLiteral("timeout");
    // Unknown, and any value outside the listed kinds, falls through to the text after the switch.
    case ApiFailureKind::Unknown: break;
    }
    return QStringLiteral("unknown error");
}

} // namespace

QString FailureText::describe(const ApiFailure &failure) {
    const QString kind = kindWords(failure);
    return failure.message.isEmpty() ? kind : kind + QStringLiteral(": ") + failure.message;
}

bool FailureText::isConnectionProblem(const QString &text) {
    static const std::array words{QStringLiteral("timeout"), QStringLiteral("connection"),
                                  QStringLiteral("network"), QStringLiteral("socket")};
    // Matching is on lower case and on substrings, so "Socket closed" and "ConnectionTimeout" both
    // count, while "bad response (status 504)" does not.
    const QString lower = text.toLower();
    for (const QString &word : words) {
        if (lower.contains(word)) {
            return true;
        }
    }
    return false;
}

QString FailureText::errorCode(const ApiFailure &failure) {
    // Only a bad answer whose body was read as a map can carry an error member.
    if (failure.kind != ApiFailureKind::BadAnswer || failure.body.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    const QVariant error = failure.body.toMap().value(QStringLiteral("error"));
    switch (error.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        // A structured error becomes compact JSON, so an object gives a text starting with "{".
        return QString::fromUtf8(QJsonDocument::fromVariant(error).toJson(QJsonDocument::Compact));
    default:
        // Other values go through QVariant's own conversion, so a number 42 gives "42".
        return error.toString();
    }
}

} // namespace velmoran
