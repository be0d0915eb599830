#pragma once

#include "auth_context.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

namespace velmoran {

// The signed-in device's half of QR sign-in: confirms the QR session named by the route and
// reports which device was let in.
// Not final: QML creates it through a derived wrapper.
class QrConfirmController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool awaitingApproval READ awaitingApproval NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool confirmed READ confirmed NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString subscriptionLine READ subscriptionLine NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    explicit QrConfirmController(QObject *parent = nullptr);
    explicit QrConfirmController(AuthContext context, QObject *parent = nullptr);

    [[nodiscard]] const QString &token() const noexcept { return m_token; }
    void setToken(const QString &token);
    // Nothing is sent until the account holder approves: a link alone must not let a device in.
    [[nodiscard]] bool awaitingApproval() const noexcept { return m_awaitingApproval; }
    [[nodiscard]] bool loading() const noexcept { return m_loading; }
    [[nodiscard]] bool confirmed() const noexcept { return m_confirmed; }
    // "<device> получило доступ к вашему аккаунту." once confirmed.
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    // "Подписка: <plan> · <days> дн." when the answer carried a subscription, else empty.
    [[nodiscard]] const QString &subscriptionLine() const noexcept { return m_subscriptionLine; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_error; }

    // The account holder approved: confirms the QR session once.
    Q_INVOKABLE void confirm();

Q_SIGNALS:
    void tokenChanged();
    void changed();

private:
    [[nodiscard]] QCoro::Task<> runConfirm(QString token, quint64 generation);
    void accept(const QVariantMap &result);

    AuthContext m_context;
    QString m_token;
    bool m_awaitingApproval = true;
    bool m_loading = false;
    bool m_confirmed = false;
    QString m_message;
    QString m_subscriptionLine;
    QString m_error;
    // Answers about an earlier token are dropped by this count.
    quint64 m_generation = 0;
};

} // namespace velmoran
