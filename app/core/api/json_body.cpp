/*
 * Builds the text of a JSON object by encoding each member's value when it is added, then joining
 * the stored pieces in insertion order in toJson. Keys and texts are escaped by Qt's JSON writer,
 * and a nested JsonBody is embedded as its own finished text.
 */
#include "core/api/json_body.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmoran {
namespace {

// Qt's writer encodes the value; the one-element array around it is cut off again.
QByteArray encodeScalar(const QJsonValue &value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the enclosing brackets: for the text a"b the writer gives ["a\"b"], and the cut leaves
    // "a\"b".
    return array.mid(1, array.size() - 2);
}

QByteArray encodeString(const QString &text) {
    return encodeScalar(QJsonValue(text));
}

} // namespace

JsonBody &JsonBody::add(const QString &key, const QString &text) {
    m_members.append({key, encodeString(text)});
    return *this;
}

JsonBody &JsonBody::add(const QString &key, const JsonBody &object) {
    m_members.append({key, object.toJson()});
    return *this;
}

JsonBody &JsonBody::add(const QString &key, const QJsonValue &scalar) {
    // A list or object passed as a scalar is written as null rather than encoded.
    m_members.append({key, scalar.isObject() || scalar.isArray() ? QByteArray("null")
                                                                  : encodeScalar(scalar)});
    return *this;
}

QByteArray JsonBody::toJson() const {
    QByteArray out("{");
    // A key added twice is written twice, in both places.
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        out.append(encodeString(m_members.at(i).first)).append(':').append(m_members.at(i).second);
    }
    out.append('}');
    return out;
}

} // namespace velmoran
