#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class AppContainer;

// What the locations screen's taps do: pin a server or go back to the automatic choice (both
// remembered), connect, and refetch the list once the network answers again.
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
    Q_INVOKABLE void measure();
    // Resolves the reachability host (2 s at most) and refetches the list when it answers.
    Q_INVOKABLE void refetchWhenOnline();

private:
    [[nodiscard]] QCoro::Task<> checkNetwork();

    AppContainer &m_container;
    bool m_checking = false;
};

} // namespace velmoran
