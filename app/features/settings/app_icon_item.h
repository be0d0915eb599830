#pragma once

#include <QIcon>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmoran {

// An installed application's icon: a theme icon name or a file path from its desktop entry.
// `available` is false when nothing could be found, so the row can show its placeholder.
// Not final: QML creates it through a derived wrapper.
class AppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString iconName READ iconName WRITE setIconName NOTIFY iconNameChanged)
    Q_PROPERTY(bool available READ available NOTIFY iconNameChanged)
    // Corners are rounded here rather than by a mask effect, which the software renderer lacks.
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit AppIconItem(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &iconName() const noexcept { return m_iconName; }
    void setIconName(const QString &name);
    [[nodiscard]] bool available() const { return !m_icon.isNull(); }
    [[nodiscard]] qreal cornerRadius() const noexcept { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    // A path when the name is absolute, the theme's icon otherwise; null when neither exists.
    [[nodiscard]] static QIcon resolve(const QString &name);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void iconNameChanged();
    void cornerRadiusChanged();

private:
    QString m_iconName;
    QIcon m_icon;
    qreal m_cornerRadius = 0;
};

} // namespace velmoran
