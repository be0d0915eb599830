#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class VpnNotifier;

// Single fields of the connection state (status, error, connected server), each announced only
// when that field changes, so a screen that shows one of them is not redrawn for the others.
class VpnFieldProviders final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VpnFields)
    QML_SINGLETON
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QVariant server READ server NOTIFY serverChanged)

public:
    explicit VpnFieldProviders(VpnNotifier &vpn, QObject *parent = nullptr);

    [[nodiscard]] static VpnFieldProviders *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // "disconnected", "connecting", "connected" or "disconnecting".
    [[nodiscard]] const QString &status() const noexcept { return m_status; }
    [[nodiscard]] const QString &error() const noexcept { return m_error; }
    // The connected server (a Server value) or null.
    [[nodiscard]] QVariant server() const;

Q_SIGNALS:
    void statusChanged();
    void errorChanged();
    void serverChanged();

private:
    void take();

    VpnNotifier &m_vpn;
    QString m_status;
    QString m_error;
    std::optional<QString> m_serverId;
    bool m_hasServer = false;
};

} // namespace velmoran
