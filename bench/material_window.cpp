// The memory benchmark's baseline: a Qt Quick Controls window in the Material style (dark),
// with a few stock controls, as a plain application of the same toolkit would start.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 390; height: 780; visible: true
    Material.theme: Material.Dark
    Column {
        anchors.centerIn: parent
        spacing: 12
        Label { text: "Material" }
        Button { text: "Button" }
        Switch { checked: true }
        TextField { placeholderText: "Text" }
    }
}
)");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] { QTextStream(stdout) << "first frame" << Qt::endl; }, Qt::SingleShotConnection);
    return QGuiApplication::exec();
}
