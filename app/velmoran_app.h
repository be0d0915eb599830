#pragma once

#include "app_theme.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class AppContainer;

// The root: lives for the whole run, runs the start-up sequence once and gives the screens the
// application's title and theme.
class VelmoranApp final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(velmoran::AppTheme theme READ theme CONSTANT)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)

public:
    explicit VelmoranApp(AppContainer &container, QObject *parent = nullptr);

    [[nodiscard]] static VelmoranApp *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] QString title() const { return QStringLiteral("Velmoran"); }
    [[nodiscard]] const AppTheme &theme() const noexcept { return m_theme; }
    // True once the start-up sequence (sign-in attempt, then the tunnel-status query) has ended.
    [[nodiscard]] bool started() const noexcept { return m_started; }

    // Runs the start-up sequence; later calls do nothing.
    void start();

    // Asks the host for the tunnel status and adopts a running tunnel. Never fails outward.
    [[nodiscard]] QCoro::Task<> syncVpnStatus();

    // Called when the host reports a tunnel that is already up.
    void setTunnelAdopter(std::function<void()> adopter);

Q_SIGNALS:
    void startedChanged();

private:
    [[nodiscard]] QCoro::Task<> runStartup();

    AppContainer &m_container;
    AppTheme m_theme;
    std::function<void()> m_adoptTunnel;
    bool m_startRequested = false;
    bool m_started = false;
};

} // namespace velmoran
