#pragma once

#include "settings_context.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

namespace velmoran {

// The Telegram binding screen: asks the backend for a bind token, opens Telegram's confirmation
// page in the browser and waits; the binding finishes through a link the backend sends back.
// Not final: QML creates it through a derived wrapper.
class BindTelegramController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit BindTelegramController(QObject *parent = nullptr);
    explicit BindTelegramController(SettingsContext context, QObject *parent = nullptr);

    [[nodiscard]] bool preparing() const noexcept { return m_preparing; }
    [[nodiscard]] const QString &error() const noexcept { return m_error; }

    // A new token and a new browser page; run after the first frame and by both retry buttons.
    Q_INVOKABLE void initAndLaunch();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<> run();
    [[nodiscard]] QCoro::Task<> launchOAuth(QString token);
    void setState(bool preparing, QString error);

    SettingsContext m_context;
    bool m_preparing = true;
    QString m_error;
};

} // namespace velmoran
