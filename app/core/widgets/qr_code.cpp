/*
 * Turns a text into a grid of QR modules through libqrencode and draws that grid with QPainter.
 * encode is the only way to get an instance, since the constructor is private. It copies the
 * encoder's module bytes into a row-major vector of booleans, and the encoder's result is freed on
 * return. paint and toImage both read the grid through isDark, and toImage paints onto a fresh
 * image of the requested side.
 */
#include "core/widgets/qr_code.h"

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace velmoran {

QrCode::QrCode(int width, int version, QVector<bool> modules)
    : m_width(width), m_version(version), m_modules(std::move(modules)) {}

std::optional<QrCode> QrCode::encode(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    // The encoder takes a C string; a text with NUL in it cannot be represented faithfully.
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    // The unique_ptr with QRcode_free as deleter frees the encoder's result on every return below.
    // Version 0 lets the encoder pick the smallest version the text fits in.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    if (!code || code->width <= 0) {
        return std::nullopt;
    }
    const int width = code->width;
    QVector<bool> modules(qsizetype(width) * width);
    for (qsizetype i = 0; i < modules.size(); ++i) {
        // Only the lowest bit of each byte marks a dark module; the other bits carry the encoder's
        // own details about the module.
        modules[i] = (code->data[i] & 0x01) != 0;
    }
    return QrCode(width, code->version, std::move(modules));
}

bool QrCode::isDark(int row, int column) const {
    // Outside the grid, including on a code of width 0, a module counts as light, so callers need
    // no bounds check of their own.
    if (row < 0 || column < 0 || row >= m_width || column >= m_width) {
        return false;
    }
    return m_modules.at(qsizetype(row) * m_width + column);
}

void QrCode::paint(QPainter &painter, int side, int margin) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, 0, side, side), Qt::white);
    const int inner = side - 2 * margin;
    // A margin that leaves no inner space draws only the white square.
    if (inner > 0 && m_width > 0) {
        const auto edge = [&](int index) {
            // Edges are rounded from the exact share of the inner square, so neighbouring modules
            // meet without gaps or overlap. With inner 180 and width 21, edge(1) is margin+9 (8.57
            // rounded) and edge(2) is margin+17 (17.14 rounded), so module 0 is 9 pixels wide and
            // module 1 is 8.
            return margin + int(std::lround(double(index) * inner / m_width));
        };
        for (int row = 0; row < m_width; ++row) {
            const int top = edge(row);
            const int bottom = edge(row + 1);
            for (int column = 0; column < m_width; ++column) {
                if (isDark(row, column)) {
                    const int left = edge(column);
                    painter.fillRect(QRect(left, top, edge(column + 1) - left, bottom - top), Qt::black);
                }
            }
        }
    }
    painter.restore();
}

QImage QrCode::toImage(int side, int margin) const {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    paint(painter, side, margin);
    painter.end();
    return image;
}

} // namespace velmoran
