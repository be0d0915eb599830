/*
 * Compares two decoded JSON trees and requires the same type at every node, not only values that
 * compare equal. Maps are walked pairwise in key order, lists by index, doubles by their bytes,
 * and nulls always match. Other types fall back to QVariant's own ==.
 */
#pragma once

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstring>

namespace velmoran::fuzz {

// Equal trees of the same kinds: QVariant's own == would take the number 5 for 5.0.
inline bool sameTree(const QVariant &a, const QVariant &b) {
    if (a.typeId() != b.typeId()) {
        return false;
    }
    switch (a.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap left = a.toMap();
        const QVariantMap right = b.toMap();
        if (left.size() != right.size()) {
            return false;
        }
        // Both maps have the same size and iterate in sorted key order, so stepping them together
        // pairs equal keys or stops at the first difference.
        for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend(); ++l, ++r) {
            if (l.key() != r.key() || !sameTree(l.value(), r.value())) {
                return false;
            }
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size()) {
            return false;
        }
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameTree(left.at(i), right.at(i))) {
                return false;
            }
        }
        return true;
    }
    case QMetaType::Double: {
        const double left = a.toDouble();
        const double right = b.toDouble();
        // Comparing bytes makes 0.0 and -0.0 differ, and lets a NaN equal a NaN with the same
        // bits.
        return std::memcmp(&left, &right, sizeof left) == 0;
    }
    case QMetaType::Nullptr:
        return true;
    default:
        return a == b;
    }
}

} // namespace velmoran::fuzz
