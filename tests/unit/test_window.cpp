/*
 * Tests the main window's fixed geometry and its start-up sequence, from splash to the sign-in
 * route. initTestCase points the XDG data and config variables at a temporary directory before any
 * window is built, so each window starts with empty storage. findItem walks the visual item tree
 * to locate QML items by objectName.
 */
#include "main_window.h"
#include "router.h"
#include "view_controller.h"

#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;

namespace {

// Repeater delegates are visual children only, so walk the item tree.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    // The search is depth-first and checks the item itself first, so it returns the first match in
    // tree order, or nullptr.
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
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // These must be set before any MainWindow is constructed. Otherwise paths resolved from
        // these variables would point at the user's real directories.
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    }

    void fixedSizeCentredOnAvailableArea() {
        MainWindow window;
        QCOMPARE(window.size(), QSize(390, 780));
        QCOMPARE(window.minimumSize(), QSize(390, 780));
        QCOMPARE(window.maximumSize(), QSize(390, 780));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Half the fixed size is subtracted from the available area's centre. For example, an area
        // of 1920x1080 at the origin gives x = 960 - 195 = 765 and y = 540 - 390 = 150.
        QCOMPARE(window.x(), available.x() + available.width() / 2 - 195);
        QCOMPARE(window.y(), available.y() + available.height() / 2 - 390);
        QCOMPARE(window.title(), QStringLiteral("Velmoran"));
    }

    // The splash is there from the first frame; without a stored session the sign-in route
    // follows once the start-up step has run.
    void showsTheSplashFirst() {
        MainWindow window;
        QQuickItem *root = window.rootObject();
        QVERIFY(root != nullptr);
        // The three splash dots exist right after construction, before the window is shown.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(findItem(root, QStringLiteral("splashDot%1").arg(i)) != nullptr);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(root->size(), QSizeF(390, 780));
        Router &router = window.viewController()->container().router();
        // The route changes only after the event loop has run, so the check polls instead of
        // comparing once.
        QTRY_COMPARE(router.location(), QStringLiteral("/login"));
        // The splash items are removed only after the route change, so this is polled as well.
        QTRY_VERIFY(findItem(root, QStringLiteral("splashDot0")) == nullptr);
    }

private:
    // Owned by the test object, so the directory lasts through every test and is deleted when the
    // object is destroyed.
    QTemporaryDir m_home;
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
