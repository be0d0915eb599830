#pragma once

#include "auth_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

namespace velmoran {

// QR sign-in on the device that is not signed in: asks the backend for a short-lived QR
// session, shows its link with a countdown and polls until a signed-in device confirms it.
// Not final: QML creates it through a derived wrapper.
class QrLoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString token READ token NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(bool urgent READ urgent NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool polling READ polling NOTIFY changed)
    Q_PROPERTY(bool counting READ counting NOTIFY changed)

public:
    static constexpr int defaultLifetime = 120;
    // From this many seconds down the countdown is drawn in red.
    static constexpr int urgentSeconds = 29;

    explicit QrLoginController(QObject *parent = nullptr);
    explicit QrLoginController(AuthContext context, QObject *parent = nullptr);

    [[nodiscard]] const QString &mode() const noexcept { return m_mode; }
    [[nodiscard]] const QString &status() const noexcept { return m_status; }
    [[nodiscard]] const QString &token() const noexcept { return m_token; }
    // What the QR code carries; empty while no code is shown.
    [[nodiscard]] QString link() const;
    [[nodiscard]] int secondsLeft() const noexcept { return m_secondsLeft; }
    [[nodiscard]] bool urgent() const noexcept { return m_secondsLeft <= urgentSeconds; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_error; }
    [[nodiscard]] bool polling() const { return m_poll.isActive(); }
    [[nodiscard]] bool counting() const { return m_countdown.isActive(); }

    [[nodiscard]] static QString linkFor(const QString &token);

    // "Показать мой QR": mode "show" and a new code.
    Q_INVOKABLE void showMyCode();
    // The back arrow: stops both timers and returns to "choose".
    Q_INVOKABLE void back();
    // A new QR session, replacing the shown one ("Обновить", "Попробовать снова").
    Q_INVOKABLE void createSession();

Q_SIGNALS:
    void changed();
    // The other device confirmed and the token sign-in ran: the content should close.
    void finished();

private:
    [[nodiscard]] QCoro::Task<> runCreate(quint64 generation);
    [[nodiscard]] QCoro::Task<> poll(QString token, quint64 generation);
    [[nodiscard]] static QCoro::Task<> signIn(QPointer<QrLoginController> self, AuthNotifier *auth,
                                              QString sessionToken);
    void countDown();
    void stopTimers();
    void expire();

    AuthContext m_context;
    QTimer m_poll;
    QTimer m_countdown;
    QString m_mode = QStringLiteral("choose");
    QString m_status = QStringLiteral("loading");
    QString m_token;
    int m_secondsLeft = defaultLifetime;
    QString m_error;
    // Answers that belong to an earlier code (or to none) are dropped by this count.
    quint64 m_generation = 0;
    bool m_signingIn = false;
};

} // namespace velmoran
