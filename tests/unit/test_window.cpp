#include "main_window.h"
#include "view_controller.h"

#include <QQuickItem>
#include <QScreen>
#include <QtTest>

using namespace velmoran;

namespace {

// Repeater delegates are visual children only, so walk the item tree.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

class TestWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixedSizeCentredOnAvailableArea() {
        MainWindow window;
        QCOMPARE(window.size(), QSize(390, 780));
        QCOMPARE(window.minimumSize(), QSize(390, 780));
        QCOMPARE(window.maximumSize(), QSize(390, 780));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(window.x(), available.x() + available.width() / 2 - 195);
        QCOMPARE(window.y(), available.y() + available.height() / 2 - 390);
        QCOMPARE(window.title(), QStringLiteral("Velmoran"));
    }

    void showsTheSplashFirst() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *root = window.rootObject();
        QVERIFY(root != nullptr);
        QCOMPARE(root->size(), QSizeF(390, 780));
        for (int i = 0; i < 3; ++i) {
            QQuickItem *dot = findItem(root, QStringLiteral("splashDot%1").arg(i));
            QVERIFY(dot != nullptr);
            QVERIFY(dot->isVisible());
        }
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
