#pragma once

#include "core/utils/result.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

namespace velmoran {

// Builds records from a JSON array; one element that is not a fitting object fails the whole list.
template <typename Record>
[[nodiscard]] Result<QList<Record>> recordsFromJson(const QJsonValue &value) {
    if (!value.isArray()) {
        return Error{QStringLiteral("TYPE_ERROR"), QStringLiteral("expected a list"), {}};
    }
    const QJsonArray array = value.toArray();
    QList<Record> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject()) {
            return Error{QStringLiteral("TYPE_ERROR"),
                         QStringLiteral("element %1: expected an object").arg(i), {}};
        }
        auto record = Record::fromJson(array.at(i).toObject());
        if (!record) {
            Error error = record.error();
            error.message = QStringLiteral("element %1: %2").arg(i).arg(error.message);
            return error;
        }
        records.append(std::move(record).value());
    }
    return records;
}

} // namespace velmoran
