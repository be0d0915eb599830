#include "app_container.h"

#include <QQmlEngine>
#include <QtQuickTest>

// Screens import the compiled-in Velmoran module; the container backs its singletons.
class ScreensSetup final : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

private:
    velmoran::AppContainer m_container;
};

QUICK_TEST_MAIN_WITH_SETUP(velmoran_screens, ScreensSetup)
#include "test_qml_screens.moc"
