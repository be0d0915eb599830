#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <QVector>

#include <optional>

namespace velmoran {

// A text as QR modules (automatic version, error correction L, byte mode) and their drawing:
// black squares on white inside a margin.
class QrCode final {
public:
    // Not encodable (too long for any version, or the encoder failed): no value.
    [[nodiscard]] static std::optional<QrCode> encode(const QString &text);

    [[nodiscard]] int width() const noexcept { return m_width; }
    [[nodiscard]] int version() const noexcept { return m_version; }
    [[nodiscard]] bool isDark(int row, int column) const;

    // Fills `side` by `side` pixels at (0, 0): white, then the modules inside `margin`. Module
    // edges are snapped to whole pixels so the code stays sharp at any size.
    void paint(QPainter &painter, int side, int margin) const;
    [[nodiscard]] QImage toImage(int side, int margin) const;

private:
    QrCode(int width, int version, QVector<bool> modules);

    int m_width = 0;
    int m_version = 0;
    QVector<bool> m_modules; // row by row
};

} // namespace velmoran
