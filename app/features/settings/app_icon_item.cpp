#include "app_icon_item.h"

#include <QFileInfo>
#include <QPainter>

namespace velmoran {

AppIconItem::AppIconItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QIcon AppIconItem::resolve(const QString &name) {
    if (name.isEmpty()) {
        return {};
    }
    if (QFileInfo(name).isAbsolute()) {
        return QFileInfo::exists(name) ? QIcon(name) : QIcon();
    }
    return QIcon::fromTheme(name);
}

void AppIconItem::setIconName(const QString &name) {
    if (name == m_iconName) {
        return;
    }
    m_iconName = name;
    m_icon = resolve(name);
    Q_EMIT iconNameChanged();
    update();
}

void AppIconItem::paint(QPainter *painter) {
    if (m_icon.isNull()) {
        return;
    }
    const QSize size = boundingRect().size().toSize();
    m_icon.paint(painter, QRect(QPoint(0, 0), size));
}

} // namespace velmoran
