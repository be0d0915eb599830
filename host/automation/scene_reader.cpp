/*
 * Walks a Qt Quick window's item tree to list what a user could see, and synthesizes mouse, wheel
 * and key events sent straight to the window. visibleItems underlies find, visibleItemsWithin and
 * the targets of click and scroll, so every lookup rescans the current scene. Events go through
 * QGuiApplication::sendEvent and are handled before the call returns. m_window is therefore
 * rechecked after each press, because handling it may close the window.
 */
#include "scene_reader.h"

#include <QBuffer>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>

namespace velmoran {

namespace {

Error failure(const QString &code, const QString &message) {
    return Error{code, message, {}};
}

// "LoginScreen_QMLTYPE_12" → "LoginScreen", "QQuickText" stays as it is.
QString typeName(const QObject &object) {
    // The cut happens only when a marker appears after position 0, and both markers are tried in
    // turn.
    QString name = QString::fromLatin1(object.metaObject()->className());
    for (const char *marker : {"_QMLTYPE_", "_QML_"}) {
        const qsizetype at = name.indexOf(QLatin1String(marker));
        if (at > 0) {
            name.truncate(at);
        }
    }
    return name;
}

// Returns empty unless the object declares a property of this name whose type is exactly QString;
// an int or QUrl property yields empty rather than a conversion.
QString stringProperty(const QObject &object, const char *name) {
    const int index = object.metaObject()->indexOfProperty(name);
    if (index < 0) {
        return {};
    }
    const QMetaProperty property = object.metaObject()->property(index);
    if (property.metaType().id() != QMetaType::QString) {
        return {};
    }
    return property.read(&object).toString();
}

// What an item shows as text. Inputs report their displayed text, so a password field never
// hands out what was typed into it.
QString shownText(const QObject &object) {
    // displayText wins whenever the property exists, even when it is empty.
    if (object.metaObject()->indexOfProperty("displayText") >= 0) {
        return stringProperty(object, "displayText");
    }
    return stringProperty(object, "text");
}

} // namespace

// Every non-empty selector must hold. "text" must equal the trimmed item text, while "contains" is
// a case-sensitive substring test on the untrimmed text. For example, item text " OK " matches
// text "OK" and also contains "K". The last line makes an all-empty query match nothing.
bool ItemQuery::matches(const VisibleItem &item) const {
    if (!objectName.isEmpty() && item.objectName != objectName) {
        return false;
    }
    if (!text.isEmpty() && item.text.trimmed() != text) {
        return false;
    }
    if (!contains.isEmpty() && !item.text.contains(contains)) {
        return false;
    }
    return !isEmpty();
}

// Returns an empty list when the window is gone or has no content item.
std::vector<VisibleItem> SceneReader::visibleItems() const {
    std::vector<VisibleItem> items;
    if (m_window == nullptr || m_window->contentItem() == nullptr) {
        return items;
    }
    // Rows, columns and layouts place their children when the next frame is prepared; a screen
    // made since the last frame would be read with every child at the same spot.
    polish(m_window->contentItem());
    // Scene coordinates are the window's own, so this rectangle is what the window shows before
    // any clipping item narrows it.
    const QRectF windowArea(QPointF(0, 0), QSizeF(m_window->size()));
    collect(m_window->contentItem(), windowArea, 1.0, items);
    return items;
}

// Parents are polished before their children, so positions a layout sets are in place before its
// children's own layouts run.
void SceneReader::polish(QQuickItem *item) {
    item->ensurePolished();
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        polish(child);
    }
}

// A depth-first pre-order walk, so a parent precedes its children and earlier siblings precede
// later ones; this is the "scene order" find counts in. Opacity multiplies down the tree: an
// invisible item, or one whose combined opacity reaches zero, removes its whole subtree.
void SceneReader::collect(QQuickItem *item, const QRectF &visibleArea, qreal opacity,
                             std::vector<VisibleItem> &into) const {
    if (!item->isVisible()) {
        return;
    }
    const qreal shownOpacity = opacity * item->opacity();
    if (shownOpacity <= 0.0) {
        return;
    }
    const QRectF bounds = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Only clipping ancestors narrow the visible area. A child sticking out of a non-clipping
    // parent is still reported, up to the window's edge.
    const QRectF shown = bounds.intersected(visibleArea);
    const QString text = shownText(*item);
    // Anonymous containers with no name, text or focus are not recorded, but their children are
    // still visited.
    if (!shown.isEmpty() &&
        (!item->objectName().isEmpty() || !text.isEmpty() || item->hasActiveFocus())) {
        into.push_back(VisibleItem{item, typeName(*item), item->objectName(), text,
                                   stringProperty(*item, "placeholderText"), shown,
                                   shown != bounds, item->isEnabled(), item->hasActiveFocus()});
    }
    // A clipping item that is entirely off screen passes an empty area down, so nothing beneath it
    // is reported.
    const QRectF childArea = item->clip() ? shown : visibleArea;
    for (QQuickItem *child : item->childItems()) {
        collect(child, childArea, shownOpacity, into);
    }
}

// Collects every match in scene order. Without an index it returns the last one. With three
// "Delete" buttons, index 0 is the first in scene order, no index gives the third, and index 3
// gives nothing.
std::optional<VisibleItem> SceneReader::find(const ItemQuery &query) const {
    std::vector<VisibleItem> matching;
    for (VisibleItem &item : visibleItems()) {
        if (query.matches(item)) {
            matching.push_back(std::move(item));
        }
    }
    if (matching.empty()) {
        return std::nullopt;
    }
    if (!query.index.has_value()) {
        return matching.back();
    }
    const int index = *query.index;
    if (index < 0 || std::size_t(index) >= matching.size()) {
        return std::nullopt;
    }
    return matching.at(std::size_t(index));
}

Result<std::vector<VisibleItem>> SceneReader::visibleItemsWithin(const ItemQuery &scope) const {
    const std::optional<VisibleItem> outer = find(scope);
    // The QPointer is null if the item was destroyed after the scan.
    if (!outer.has_value() || outer->item == nullptr) {
        return failure(QStringLiteral("NOT_FOUND"), QStringLiteral("no such visible item"));
    }
    std::vector<VisibleItem> inside;
    for (VisibleItem &item : visibleItems()) {
        // isAncestorOf is false for the item itself, which keeps the scope out of its own list.
        if (item.item != nullptr && outer->item->isAncestorOf(item.item)) {
            inside.push_back(std::move(item));
        }
    }
    return inside;
}

// Counts visible children whose class is exactly QQuickPopupItem, under content-item children
// whose class is exactly QQuickOverlay.
int SceneReader::openPopups() const {
    if (m_window == nullptr || m_window->contentItem() == nullptr) {
        return 0;
    }
    int open = 0;
    for (QQuickItem *layer : m_window->contentItem()->childItems()) {
        if (typeName(*layer) != QLatin1String("QQuickOverlay")) {
            continue;
        }
        for (QQuickItem *child : layer->childItems()) {
            open += child->isVisible() && typeName(*child) == QLatin1String("QQuickPopupItem") ? 1 : 0;
        }
    }
    return open;
}

// A disabled item is refused before any event is sent. The click lands at the centre of the shown
// part, so a partly clipped item is hit where it can be seen.
Result<VisibleItem> SceneReader::click(const ItemQuery &query) {
    const std::optional<VisibleItem> target = find(query);
    if (!target.has_value()) {
        return failure(QStringLiteral("NOT_FOUND"), QStringLiteral("no such visible item"));
    }
    if (!target->enabled) {
        return failure(QStringLiteral("DISABLED"), QStringLiteral("the item is disabled"));
    }
    sendClick(target->geometry.center());
    return *target;
}

// Unlike click, this does not check whether the item is enabled.
Result<VisibleItem> SceneReader::scroll(const ItemQuery &query, int notches) {
    const std::optional<VisibleItem> target = find(query);
    if (!target.has_value()) {
        return failure(QStringLiteral("NOT_FOUND"), QStringLiteral("no such visible item"));
    }
    sendWheel(target->geometry.center(), notches);
    return *target;
}

Result<QString> SceneReader::typeText(const QString &text) {
    // Only a field takes text; the scene's root holds the focus when nothing else does.
    const QQuickItem *focused = m_window != nullptr ? m_window->activeFocusItem() : nullptr;
    // The ItemAcceptsInputMethod flag is what separates text inputs from other focusable items.
    if (focused == nullptr || !focused->flags().testFlag(QQuickItem::ItemAcceptsInputMethod)) {
        return failure(QStringLiteral("NO_FOCUSED_FIELD"), QStringLiteral("no input field holds the keyboard focus"));
    }
    // Each QChar becomes a press and release. For ASCII the key code is the uppercase code, so 'a'
    // sends key 0x41 with text "a"; 'é' sends Key_unknown with text "é".
    for (const QChar character : text) {
        const QChar upper = character.toUpper();
        const int key = upper.unicode() < 0x80 ? int(upper.unicode()) : int(Qt::Key_unknown);
        sendKey(key, Qt::NoModifier, QString(character));
    }
    // The focus is read again because the typed keys may have moved it.
    return m_window->activeFocusItem() != nullptr ? typeName(*m_window->activeFocusItem())
                                                  : QString();
}

Result<QString> SceneReader::pressKey(const QString &key) {
    // Exactly one key combination is required, so "Ctrl+A" passes and "Ctrl+A, B" fails with
    // BAD_KEY.
    const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) {
        return failure(QStringLiteral("BAD_KEY"), QStringLiteral("unknown key \"%1\"").arg(key));
    }
    const QKeyCombination combination = sequence[0];
    QString text;
    // These four keys carry their control character as event text for handlers that read text().
    // Every other key is sent with empty text.
    switch (combination.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        text = QStringLiteral("\r");
        break;
    case Qt::Key_Tab:
        text = QStringLiteral("\t");
        break;
    case Qt::Key_Backspace:
        text = QStringLiteral("\b");
        break;
    case Qt::Key_Escape:
        text = QStringLiteral("\x1b");
        break;
    default:
        break;
    }
    sendKey(int(combination.key()), combination.keyboardModifiers(), text);
    // The reply echoes the key string as the caller gave it.
    return key;
}

Result<QByteArray> SceneReader::screenshotPng() const {
    if (m_window == nullptr) {
        return failure(QStringLiteral("NO_WINDOW"), QStringLiteral("the window is gone"));
    }
    const QImage image = m_window->grabWindow();
    if (image.isNull()) {
        return failure(QStringLiteral("GRAB_FAILED"), QStringLiteral("the window could not be grabbed"));
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes straight into png, so a successful save leaves the encoded bytes there.
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return failure(QStringLiteral("GRAB_FAILED"), QStringLiteral("the image could not be encoded"));
    }
    return png;
}

void SceneReader::closeWindow() {
    if (m_window != nullptr) {
        m_window->close();
    }
}

// Moves, presses and releases at one point. The move is stamped at least 1000 ms after the
// previous event, the press 10 ms after that and the release 50 ms after the press.
void SceneReader::sendClick(QPointF point) {
    if (m_window == nullptr) {
        return;
    }
    const QPointF global = m_window->mapToGlobal(point);
    const QPointingDevice *mouse = QPointingDevice::primaryPointingDevice();
    QMouseEvent move(QEvent::MouseMove, point, point, global, Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier, mouse);
    move.setTimestamp(nextTimestamp(1000));
    QGuiApplication::sendEvent(m_window, &move);
    QMouseEvent press(QEvent::MouseButtonPress, point, point, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier, mouse);
    press.setTimestamp(nextTimestamp(10));
    QGuiApplication::sendEvent(m_window, &press);
    // Handling the press may close or destroy the window; the QPointer is then null and the
    // release is skipped.
    if (m_window == nullptr) {
        return;
    }
    QMouseEvent release(QEvent::MouseButtonRelease, point, point, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier, mouse);
    release.setTimestamp(nextTimestamp(50));
    QGuiApplication::sendEvent(m_window, &release);
}

void SceneReader::sendWheel(QPointF point, int notches) {
    if (m_window == nullptr) {
        return;
    }
    // A wheel turned towards the user moves a list towards its end: negative angle.
    constexpr int notch = 120;
    QWheelEvent wheel(point, m_window->mapToGlobal(point), QPoint(), QPoint(0, -notches * notch),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false,
                      Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
    wheel.setTimestamp(nextTimestamp(1000));
    QGuiApplication::sendEvent(m_window, &wheel);
}

// Press and release are stamped 10 ms apart, with the same recheck of the window between them as
// in sendClick.
void SceneReader::sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text) {
    if (m_window == nullptr) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    press.setTimestamp(nextTimestamp(10));
    QGuiApplication::sendEvent(m_window, &press);
    if (m_window == nullptr) {
        return;
    }
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    release.setTimestamp(nextTimestamp(10));
    QGuiApplication::sendEvent(m_window, &release);
}

// The stamps rise strictly: each lies at least `after` ms past the previous one and never behind
// wall-clock time. With a last stamp of 5000, a clock of 5003 and after 10, the result is 5010.
ulong SceneReader::nextTimestamp(ulong after) {
    // Event times, not wall time: a press and its release lie close together (never a long
    // press), two clicks lie far apart (never a double click).
    m_timestamp = std::max<ulong>(m_timestamp + after, ulong(QDateTime::currentMSecsSinceEpoch()));
    return m_timestamp;
}

} // namespace velmoran
