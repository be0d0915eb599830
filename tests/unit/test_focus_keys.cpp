// Remote-control keys on the focusable controls, in a real window: which keys act, that held keys
// do not repeat an action, and that arrows move the focus to the control in their direction.
#include "app_container.h"
#include "core/utils/tv_mode.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryFile>
#include <QtTest>

using namespace velmoran;

namespace {

// Three controls in an L and a navigation item below them.
const QByteArray scene = R"(
import QtQuick
import Velmoran
Item {
    width: 390; height: 780
    property int actionsA: 0
    property int tabActions: 0
    property int tabMoves: 0
    readonly property bool tv: Tv.isTv
    TvFocusable { objectName: "a"; x: 20; y: 20; width: 120; height: 60; onActivated: parent.actionsA += 1 }
    TvFocusable { objectName: "b"; x: 20; y: 260; width: 120; height: 60 }
    TvFocusable { objectName: "c"; x: 240; y: 270; width: 120; height: 60 }
    NavItem {
        objectName: "tab"; index: 0; isTv: true; x: 30; y: 640; width: 80
        onActivated: parent.tabActions += 1
        onMoveRight: parent.tabMoves += 1
    }
}
)";

} // namespace

// Keeps one window shown and active for the whole run. The scene is read from a temporary file,
// and each test function reloads it so counters and focus start fresh.
class TestFocusKeys final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once. It writes the scene and shows the window, which must be exposed and active before
    // any key event can reach the focused item.
    void initTestCase() {
        QVERIFY(m_sceneFile.open());
        m_sceneFile.write(scene);
        m_sceneFile.flush();
        // The scene imports Velmoran, which is found under this resource path.
        m_view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        m_view.resize(390, 780);
        m_view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_view));
        m_view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_view));
    }

    // Runs before every test function and every data row. TV mode is switched on and the scene
    // reloaded, which puts the counters back to zero and drops the previous row's focus. A failed
    // load prints the QML errors.
    void init() {
        // Set before loading, so the scene's Tv.isTv starts out true. selectKeys may change it
        // afterwards.
        m_container.tvMode().setTv(true);
        m_view.setSource(QUrl::fromLocalFile(m_sceneFile.fileName()));
        QVERIFY2(m_view.status() == QQuickView::Ready, qPrintable(errors()));
        m_view.requestActivate();
    }

    void selectKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<int>("actions");
        // Only Return, keypad Enter and Select activate, once per press. Space, an auto-repeated
        // press and a non-TV mode must all leave actionsA at zero.
        QTest::newRow("Return") << int(Qt::Key_Return) << false << true << 1;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false << true << 1;
        QTest::newRow("Select") << int(Qt::Key_Select) << false << true << 1;
        QTest::newRow("Space is no select key") << int(Qt::Key_Space) << false << true << 0;
        QTest::newRow("held Return does not repeat") << int(Qt::Key_Return) << true << true << 0;
        QTest::newRow("not a TV: Return does nothing") << int(Qt::Key_Return) << false << false << 0;
    }

    void selectKeys() {
        QFETCH(int, key);
        QFETCH(bool, repeat);
        QFETCH(bool, tv);
        QFETCH(int, actions);
        m_container.tvMode().setTv(tv);
        item("a")->forceActiveFocus();
        // Confirms the scene saw the mode change before the key is sent, so a zero count comes
        // from the mode and not from a stale value.
        QCOMPARE(root()->property("tv").toBool(), tv);
        press(key, repeat);
        QCOMPARE(root()->property("actionsA").toInt(), actions);
    }

    void arrowsMoveToTheControlInTheirDirection_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        // Positions in the scene: a (20,20), b (20,260) below it, c (240,270) to the right of b
        // and 10 px lower, and tab (30,640). Right from b must still reach c despite the offset,
        // and a and b have nothing above or to their left.
        QTest::newRow("down from the top") << "a" << int(Qt::Key_Down) << "b";
        QTest::newRow("right, slightly lower") << "b" << int(Qt::Key_Right) << "c";
        QTest::newRow("left back") << "c" << int(Qt::Key_Left) << "b";
        QTest::newRow("up to the top") << "b" << int(Qt::Key_Up) << "a";
        QTest::newRow("down to the bar") << "b" << int(Qt::Key_Down) << "tab";
        QTest::newRow("up from the bar") << "tab" << int(Qt::Key_Up) << "b";
        QTest::newRow("nothing further up") << "a" << int(Qt::Key_Up) << "a";
        QTest::newRow("nothing further left") << "b" << int(Qt::Key_Left) << "b";
    }

    void arrowsMoveToTheControlInTheirDirection() {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        item(from)->forceActiveFocus();
        // Ensures the start item really holds focus, so the "nothing further" rows prove that
        // focus stayed put.
        QVERIFY(item(from)->hasActiveFocus());
        press(key, false);
        // On failure, prints the name of whichever item holds focus.
        QVERIFY2(item(to)->hasActiveFocus(), qPrintable(focusedName()));
    }

    // The bar's keys act on key-down only: holding one neither runs through the tabs nor
    // repeats the tab's action.
    void tabKeysIgnoreRepeats() {
        item("tab")->forceActiveFocus();
        // The auto-repeated presses come first and must do nothing. Then ordinary presses must
        // each count once.
        press(Qt::Key_Right, true);
        press(Qt::Key_Return, true);
        QCOMPARE(root()->property("tabMoves").toInt(), 0);
        QCOMPARE(root()->property("tabActions").toInt(), 0);
        press(Qt::Key_Right, false);
        press(Qt::Key_Return, false);
        QCOMPARE(root()->property("tabMoves").toInt(), 1);
        QCOMPARE(root()->property("tabActions").toInt(), 1);
    }

private:
    [[nodiscard]] QQuickItem *root() const { return m_view.rootObject(); }
    // Finds an item by objectName among the root's descendants. An unknown name returns null.
    [[nodiscard]] QQuickItem *item(const QString &name) const {
        return root()->findChild<QQuickItem *>(name);
    }
    // Names the focus holder for failure messages, or "(none)" when nothing has focus.
    [[nodiscard]] QString focusedName() const {
        const QQuickItem *focused = m_view.activeFocusItem();
        return focused != nullptr ? focused->objectName() : QStringLiteral("(none)");
    }
    [[nodiscard]] QString errors() const {
        QStringList texts;
        for (const QQmlError &error : m_view.errors()) {
            texts.append(error.toString());
        }
        return texts.join('\n');
    }
    // Sends a press and then a release to the window. The repeat flag marks both as auto-repeat,
    // the way a held key arrives.
    void press(int key, bool repeat) {
        QTest::simulateEvent(&m_view, true, key, Qt::NoModifier, QString(), repeat);
        QTest::simulateEvent(&m_view, false, key, Qt::NoModifier, QString(), repeat);
    }

    // Its TV mode is what Tv.isTv in the scene reflects, as selectKeys checks.
    AppContainer m_container;
    // The XXXXXX part is replaced with a unique suffix while the .qml ending stays. The file is
    // removed when the test object is destroyed.
    QTemporaryFile m_sceneFile{QDir::tempPath() + QStringLiteral("/focus-keys-XXXXXX.qml")};
    QQuickView m_view;
};

QTEST_MAIN(TestFocusKeys)
#include "test_focus_keys.moc"
