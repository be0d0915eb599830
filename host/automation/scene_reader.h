#pragma once

#include "core/utils/result.h"

#include <QByteArray>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace velmoran {

// What the user can see of one item: its kind, name, text and where it lies in the window.
struct VisibleItem final {
    QPointer<QQuickItem> item;
    QString type;
    QString objectName;
    QString text;
    QString placeholder;
    QRectF geometry; // window coordinates, cut to what clipping ancestors and the window show
    bool clipped = false; // part of the item is cut away
    bool enabled = false;
    bool focused = false;
};

// Which item a command means: by object name, by exact text or by a piece of its text.
struct ItemQuery final {
    QString objectName;
    QString text;
    QString contains;
    std::optional<int> index; // among the matches in scene order; default: the last (topmost)

    [[nodiscard]] bool isEmpty() const {
        return objectName.isEmpty() && text.isEmpty() && contains.isEmpty();
    }
    [[nodiscard]] bool matches(const VisibleItem &item) const;
};

// Reads the scene of one window and feeds it input the way a user would: pointer clicks at an
// item's centre, key presses to whatever has the keyboard focus.
class SceneReader final {
public:
    explicit SceneReader(QQuickWindow &window) : m_window(&window) {}

    // Items that are shown (visible, not fully transparent, not clipped away) and carry a name,
    // a text or the keyboard focus, in scene order.
    [[nodiscard]] std::vector<VisibleItem> visibleItems() const;
    [[nodiscard]] std::optional<VisibleItem> find(const ItemQuery &query) const;
    // The shown items inside the one `scope` names (its descendants, it excluded), to tell
    // whether a list's content stays within the list.
    [[nodiscard]] Result<std::vector<VisibleItem>> visibleItemsWithin(const ItemQuery &scope) const;
    // Dialogs and sheets still on screen, those fading out included: a modal one takes every
    // tap until it has gone completely.
    [[nodiscard]] int openPopups() const;

    [[nodiscard]] Result<VisibleItem> click(const ItemQuery &query);
    // Turns the mouse wheel over the item by `notches` (positive: towards the end of a list).
    [[nodiscard]] Result<VisibleItem> scroll(const ItemQuery &query, int notches);
    // Types `text` character by character into the input field holding the keyboard focus.
    [[nodiscard]] Result<QString> typeText(const QString &text);
    // A key such as "Return", "Backspace", "Tab" or "Ctrl+A".
    [[nodiscard]] Result<QString> pressKey(const QString &key);
    [[nodiscard]] Result<QByteArray> screenshotPng() const;
    // As the window manager's close button: the program decides what closing means.
    void closeWindow();

private:
    static void polish(QQuickItem *item);
    void collect(QQuickItem *item, const QRectF &visibleArea, qreal opacity,
                 std::vector<VisibleItem> &into) const;
    void sendClick(QPointF point);
    void sendWheel(QPointF point, int notches);
    void sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);
    [[nodiscard]] ulong nextTimestamp(ulong after);

    QPointer<QQuickWindow> m_window;
    ulong m_timestamp = 0;
};

} // namespace velmoran
