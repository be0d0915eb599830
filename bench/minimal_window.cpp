// The baseline for the start-up benchmark: a Qt Quick window with one rectangle, reporting its
// first rendered frame the same way velmoran does.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QGuiApplication application(argc, argv);
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nRectangle { color: \"#E53935\" }\n", QUrl());
    QObject *root = component.create();
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(390, 780);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [] {
            QTextStream(stdout) << "first frame" << Qt::endl;
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    view.show();
    return QGuiApplication::exec();
}
