#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QQuickItem>

namespace velmoran {

// Arrow-key focus traversal for remote controls: from the focused item to the nearest item of
// the focus chain that lies in the arrow's direction, preferring ones in line with it.
class FocusNavigator final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FocusNavigator)
    QML_SINGLETON

public:
    explicit FocusNavigator(QObject *parent = nullptr) : QObject(parent) {}

    // `key` is Qt.Key_Left, Key_Right, Key_Up or Key_Down. True when the focus moved.
    Q_INVOKABLE bool move(QQuickItem *from, int key) const;

    // The item the move would give the focus to, or none.
    [[nodiscard]] static QQuickItem *target(QQuickItem *from, int key);
};

} // namespace velmoran
