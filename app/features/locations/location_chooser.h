#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>


class QQmlEngine;
class QJSEngine;

namespace velmoran {

class AppContainer;

// What the locations screen's taps do: pin a server or go back to the automatic choice (both
// remembered) and connect; and its measurement triggers.
class LocationChooser final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LocationChooser(AppContainer &container, QObject *parent = nullptr);

    [[nodiscard]] static LocationChooser *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    Q_INVOKABLE void chooseAutomatic();
    // `server` is a Server value from the list.
    Q_INVOKABLE void chooseServer(const QVariant &server);
    // Measures the list the holder has now; nothing while it loads or after a failed fetch.
    Q_INVOKABLE void measure();

private:
    AppContainer &m_container;
};

} // namespace velmoran
