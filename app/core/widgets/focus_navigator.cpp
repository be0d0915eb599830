/*
 * Picks, for an arrow key, the focus-chain item that best continues a move from a given item and
 * gives it active focus. Positions are compared as scene rectangles, so items in different parents
 * are measured alike. A candidate must be visible, enabled and of non-zero size, and its centre
 * must lie past the origin's edge in the arrow's direction. Among those, the lowest score of
 * forward distance plus twice the sideways offset wins.
 */
#include "core/widgets/focus_navigator.h"

#include <QQuickItem>
#include <QSet>

#include <cmath>
#include <limits>

namespace velmoran {
namespace {

struct Direction {
    qreal dx = 0;
    qreal dy = 0;
};

std::optional<Direction> directionOf(int key) {
    switch (key) {
    case Qt::Key_Left:
        return Direction{-1, 0};
    case Qt::Key_Right:
        return Direction{1, 0};
    case Qt::Key_Up:
        return Direction{0, -1};
    case Qt::Key_Down:
        return Direction{0, 1};
    default:
        return std::nullopt;
    }
}

QRectF sceneRect(const QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool isReachable(const QQuickItem *item) {
    return item->isVisible() && item->isEnabled() && item->width() > 0 && item->height() > 0;
}

// Whether the candidate's centre lies past the origin's edge in that direction.
bool isAhead(const QRectF &from, const QPointF &centre, Direction direction) {
    if (direction.dx < 0) {
        return centre.x() < from.left();
    }
    if (direction.dx > 0) {
        return centre.x() > from.right();
    }
    // With dx zero the direction is vertical, so only dy decides between above and below.
    return direction.dy < 0 ? centre.y() < from.top() : centre.y() > from.bottom();
}

// Distance along the direction plus twice the sideways offset; none when the candidate is not
// ahead of the origin in that direction.
std::optional<qreal> score(const QRectF &from, const QRectF &to, Direction direction) {
    if (!isAhead(from, to.center(), direction)) {
        return std::nullopt;
    }
    const QPointF delta = to.center() - from.center();
    const qreal along = delta.x() * direction.dx + delta.y() * direction.dy;
    // Only the off-axis part of the offset is kept: for Right (1, 0) this is |delta.y|.
    const qreal sideways = std::abs(delta.x() * direction.dy) + std::abs(delta.y() * direction.dx);
    // Origin centre at (0, 0) with Right: a candidate at (100, 30) scores 100 + 60 = 160 and one
    // at (140, 0) scores 140, so the in-line item wins despite being farther.
    return along + 2 * sideways;
}

} // namespace

QQuickItem *FocusNavigator::target(QQuickItem *from, int key) {
    const std::optional<Direction> direction = directionOf(key);
    if (from == nullptr || !direction) {
        return nullptr;
    }
    const QRectF origin = sceneRect(from);
    QQuickItem *best = nullptr;
    qreal bestScore = std::numeric_limits<qreal>::max();
    // The focus chain wraps around, so the walk ends when it reaches an item already seen, which
    // includes coming back to the origin, or when the chain gives null.
    QSet<QQuickItem *> seen{from};
    for (QQuickItem *candidate = from->nextItemInFocusChain(true);
         candidate != nullptr && !seen.contains(candidate);
         candidate = candidate->nextItemInFocusChain(true)) {
        seen.insert(candidate);
        if (!isReachable(candidate)) {
            continue;
        }
        const std::optional<qreal> value = score(origin, sceneRect(candidate), *direction);
        // A strict comparison keeps the earlier item in chain order when two scores are equal.
        if (value && *value < bestScore) {
            bestScore = *value;
            best = candidate;
        }
    }
    return best;
}

bool FocusNavigator::move(QQuickItem *from, int key) const {
    QQuickItem *next = target(from, key);
    if (next == nullptr) {
        return false;
    }
    // forceActiveFocus also focuses any enclosing focus scopes, so the item receives key events
    // even inside a scope that lacked focus.
    next->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace velmoran
