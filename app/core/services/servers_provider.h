#pragma once

#include "core/models/server.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class ApiClient;
class VpnNotifier;

// The server list as the backend sends it (`serversProvider`): loading, a list, or an error.
// Fetched on first read and again on every refresh; each list also goes to the connection
// controller, which starts measuring it.
class ServersProvider final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Servers)
    QML_SINGLETON
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ errorOrEmpty NOTIFY changed)
    Q_PROPERTY(QVariantList servers READ serversVariant NOTIFY changed)

public:
    ServersProvider(ApiClient &api, VpnNotifier &vpn, QObject *parent = nullptr);

    [[nodiscard]] static ServersProvider *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool loading() const noexcept { return m_loading; }
    [[nodiscard]] bool hasError() const noexcept { return m_error.has_value(); }
    [[nodiscard]] const std::optional<QString> &error() const noexcept { return m_error; }
    // The last list fetched; empty until the first one arrives.
    [[nodiscard]] const QList<Server> &servers() const noexcept { return m_servers; }
    // The list the holder holds now: none while a fetch runs or after one failed, even when an
    // earlier list is still known.
    [[nodiscard]] std::optional<QList<Server>> currentList() const;

    // Fetches the list; the answer of an older fetch still under way is then dropped.
    [[nodiscard]] QCoro::Task<> load();

    // Entry point for screens: drop the value and fetch again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QVariantList serversVariant() const;
    [[nodiscard]] QString errorOrEmpty() const { return m_error.value_or(QString()); }

    ApiClient &m_api;
    VpnNotifier &m_vpn;
    QList<Server> m_servers;
    std::optional<QString> m_error;
    bool m_loading = false;
    quint64 m_fetch = 0; // the newest fetch; older answers are dropped
};

} // namespace velmoran
