#pragma once

#include <QString>
#include <QVariant>

namespace velmoran {

// A failure carried as a value: a machine-readable code, a readable message and optional details
// (for a parse failure, the JSON key that did not fit).
struct Error final {
    QString code;
    QString message;
    QVariant details;
};

} // namespace velmoran
