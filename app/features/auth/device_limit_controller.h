#pragma once

#include "auth_context.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

// The device-limit dialog: lists the account's devices, authorised by the e-mail and the code
// just typed, and deletes one so that the same code can be checked again.
// Not final: QML creates it through a derived wrapper.
class DeviceLimitController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY inputChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Rows for the list: maps with "id", "name", "icon" and "lastSeen" as shown.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(QString deletingId READ deletingId NOTIFY changed)

public:
    explicit DeviceLimitController(QObject *parent = nullptr);
    explicit DeviceLimitController(AuthContext context, QObject *parent = nullptr);

    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool loading() const noexcept { return m_loading; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_error; }
    [[nodiscard]] const QVariantList &devices() const noexcept { return m_rows; }
    [[nodiscard]] bool deleting() const noexcept { return m_deletingId.has_value(); }
    [[nodiscard]] QString deletingId() const { return m_deletingId.value_or(QString()); }

    // The sign for a device's "platform" member.
    [[nodiscard]] Q_INVOKABLE static QString platformIcon(const QVariant &platform);
    // An ISO-8601 date-time as local "dd.MM HH:mm"; empty when absent or unreadable.
    [[nodiscard]] Q_INVOKABLE static QString formatDate(const QVariant &value);
    // One device object of the backend as a row of the list.
    [[nodiscard]] static QVariantMap row(const QVariantMap &device);

    // Run once when the dialog opens.
    Q_INVOKABLE void loadDevices();
    Q_INVOKABLE void deleteDevice(const QString &id);

Q_SIGNALS:
    void inputChanged();
    void changed();
    // A device was deleted: the login screen closes the dialog and checks the code again.
    void deviceDeleted();

private:
    [[nodiscard]] QCoro::Task<> runLoad();
    [[nodiscard]] QCoro::Task<> runDelete(QString id);

    AuthContext m_context;
    QString m_email;
    QString m_code;
    bool m_loading = true;
    QString m_error;
    QVariantList m_rows;
    std::optional<QString> m_deletingId;
};

} // namespace velmoran
