/*
 * Wraps QrCode as a QML item. Setting the text re-encodes it at once and keeps the result, and
 * each paint draws the kept code into the largest square that fits the item, or a white square
 * when there is no code.
 */
#include "core/widgets/qr_code_item.h"

#include <QPainter>

#include <algorithm>

namespace velmoran {

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setImplicitSize(200, 200);
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    // An empty text is not passed to the encoder and leaves no code, so valid reads false.
    m_code = text.isEmpty() ? std::nullopt : QrCode::encode(text);
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::setMargin(int margin) {
    // Clamped first, so a negative margin is stored as 0 and emits nothing when the margin is
    // already 0.
    margin = std::max(0, margin);
    if (margin == m_margin) {
        return;
    }
    m_margin = margin;
    Q_EMIT marginChanged();
    update();
}

int QrCodeItem::side() const {
    // The shorter side of the item, truncated to whole pixels; 0 for a zero or negative size.
    return std::max(0, int(std::min(width(), height())));
}

QImage QrCodeItem::toImage() const {
    const int size = side();
    if (!m_code) {
        QImage blank(size, size, QImage::Format_RGB32);
        blank.fill(Qt::white);
        return blank;
    }
    return m_code->toImage(size, m_margin);
}

void QrCodeItem::paint(QPainter *painter) {
    const int size = side();
    if (!m_code) {
        painter->fillRect(QRect(0, 0, size, size), Qt::white);
        return;
    }
    m_code->paint(*painter, size, m_margin);
}

} // namespace velmoran
