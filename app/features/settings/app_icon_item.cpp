/*
 * Paints a resolved icon into a Quick item, optionally clipped to rounded corners. Setting a new
 * name resolves the icon once and schedules a repaint. paint then draws whatever was resolved, or
 * nothing when it is null.
 */
#include "app_icon_item.h"

#include <QFileInfo>
#include <QPainter>
#include <QImage>

namespace velmoran {

AppIconItem::AppIconItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// An empty name, or an absolute path to a missing file, gives a null icon, which makes available
// false.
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
    if (m_cornerRadius <= 0) {
        m_icon.paint(painter, QRect(QPoint(0, 0), size));
        return;
    }
    // An image, not a pixmap: painting may happen on the render thread.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter iconPainter(&image);
        m_icon.paint(&iconPainter, QRect(QPoint(0, 0), size));
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(image));
    painter->drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), m_cornerRadius, m_cornerRadius);
}

void AppIconItem::setCornerRadius(qreal radius) {
    if (radius == m_cornerRadius) {
        return;
    }
    m_cornerRadius = radius;
    Q_EMIT cornerRadiusChanged();
    update();
}

} // namespace velmoran
