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

public:
    explicit AppIconItem(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &iconName() const noexcept { return m_iconName; }
    void setIconName(const QString &name);
    [[nodiscard]] bool available() const { return !m_icon.isNull(); }

    // A path when the name is absolute, the theme's icon otherwise; null when neither exists.
    [[nodiscard]] static QIcon resolve(const QString &name);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void iconNameChanged();

private:
    QString m_iconName;
    QIcon m_icon;
};

} // namespace velmoran
