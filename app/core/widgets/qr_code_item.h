#pragma once

#include "core/widgets/qr_code.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmoran {

// Draws a text as a QR code: 200 pixels by default, black modules on white with a 10-pixel
// margin. Shared by the QR sign-in and the share sheet.
// Not final: QML creates it through a derived wrapper.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY textChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &text() const noexcept { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] int margin() const noexcept { return m_margin; }
    void setMargin(int margin);
    // Whether the text could be encoded; an empty or unencodable text draws a white square.
    [[nodiscard]] bool valid() const noexcept { return m_code.has_value(); }
    [[nodiscard]] int moduleCount() const noexcept { return m_code ? m_code->width() : 0; }

    // The drawn code as an image of the item's size (for checks and for sharing).
    [[nodiscard]] Q_INVOKABLE QImage toImage() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void marginChanged();

private:
    [[nodiscard]] int side() const;

    QString m_text;
    int m_margin = 10;
    std::optional<QrCode> m_code;
};

} // namespace velmoran
