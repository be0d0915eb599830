#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

namespace velmoran {

// A JSON object that keeps its members in the order they were added (the backend contract
// fixes the order; QJsonObject would sort them). Compact UTF-8 text.
class JsonBody final {
public:
    JsonBody &add(const QString &key, const QString &text);
    JsonBody &add(const QString &key, const JsonBody &object);
    // Any scalar: number, flag, null (or text).
    JsonBody &add(const QString &key, const QJsonValue &scalar);

    [[nodiscard]] QByteArray toJson() const;

private:
    QList<std::pair<QString, QByteArray>> m_members; // key, encoded value
};

} // namespace velmoran
