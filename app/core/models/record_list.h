/*
 * Turns a decoded JSON array into a list of records by calling each record type's fromJson,
 * stopping at the first bad element.
 */
#pragma once

#include "core/utils/result.h"

#include <QList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace velmoran {

// Builds records from a decoded JSON array; one element that is not a fitting object fails the
// whole list.
template <typename Record>
[[nodiscard]] Result<QList<Record>> recordsFromJson(const QVariant &value) {
    // Any value that is not a list, null included, fails before anything is built.
    if (value.typeId() != QMetaType::QVariantList) {
        return Error{QStringLiteral("TYPE_ERROR"), QStringLiteral("expected a list"), {}};
    }
    const QVariantList array = value.toList();
    QList<Record> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (array.at(i).typeId() != QMetaType::QVariantMap) {
            return Error{QStringLiteral("TYPE_ERROR"),
                         QStringLiteral("element %1: expected an object").arg(i), {}};
        }
        auto record = Record::fromJson(array.at(i).toMap());
        if (!record) {
            Error error = record.error();
            // Keeps the record's error code and prefixes its index, so a failure in the third
            // element reads "element 2: " followed by the record's own message.
            error.message = QStringLiteral("element %1: %2").arg(i).arg(error.message);
            return error;
        }
        records.append(std::move(record).value());
    }
    return records;
}

} // namespace velmoran
