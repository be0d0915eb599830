#pragma once

#include "features/devices/devices_context.h"

#include "core/api/api_failure.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

// The join screen: redeems a share token from another device of the account, stores the session
// it gives and signs in with it.
// Not final: QML creates it through a derived wrapper.
class JoinController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Empty when there is no error.
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    // The join screen never asks for this computer's name.
    static inline const QString deviceName = QStringLiteral("Unknown Device");

    explicit JoinController(QObject *parent = nullptr);
    explicit JoinController(DevicesContext context, QObject *parent = nullptr);

    [[nodiscard]] const QString &token() const noexcept { return m_token; }
    void setToken(const QString &token);
    [[nodiscard]] bool loading() const noexcept { return m_loading; }
    [[nodiscard]] const QString &error() const noexcept { return m_error; }

    // The screen's message for a failed join; no failure value means a failure outside the
    // transport (storage, an answer of the wrong shape).
    [[nodiscard]] static QString messageFor(const std::optional<ApiFailure> &failure);

    // "Подключиться"; ignored while a request runs.
    Q_INVOKABLE void join();

Q_SIGNALS:
    void tokenChanged();
    void changed();

private:
    [[nodiscard]] QCoro::Task<> runJoin(QString token, quint64 generation);
    void fail(const std::optional<ApiFailure> &failure);

    DevicesContext m_context;
    QString m_token;
    bool m_loading = false;
    QString m_error;
    // Failures of a join for an earlier token are not shown for the new one.
    quint64 m_generation = 0;
};

} // namespace velmoran
