#pragma once

#include "features/devices/devices_context.h"

#include "core/api/api_failure.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

// The share sheet: asks the backend for a short-lived share token, gives the join link for its
// QR code and counts its lifetime down. One per opening of the sheet.
// Not final: QML creates it through a derived wrapper.
class ShareController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "choose" or "show".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Empty when there is no error.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString token READ token NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
    Q_PROPERTY(bool urgent READ urgent NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
    Q_PROPERTY(bool counting READ counting NOTIFY changed)

public:
    // From this many seconds down the countdown is drawn in red.
    static constexpr int urgentSeconds = 59;

    explicit ShareController(QObject *parent = nullptr);
    explicit ShareController(DevicesContext context, QObject *parent = nullptr);

    [[nodiscard]] const QString &mode() const noexcept { return m_mode; }
    [[nodiscard]] bool loading() const noexcept { return m_loading; }
    [[nodiscard]] const QString &error() const noexcept { return m_error; }
    [[nodiscard]] const QString &token() const noexcept { return m_token; }
    [[nodiscard]] QString link() const { return m_token.isEmpty() ? QString() : linkFor(m_token); }
    [[nodiscard]] int secondsLeft() const noexcept { return m_secondsLeft; }
    [[nodiscard]] QString countdownText() const { return formatCountdown(m_secondsLeft); }
    [[nodiscard]] bool urgent() const noexcept { return m_secondsLeft <= urgentSeconds; }
    [[nodiscard]] bool expired() const noexcept { return m_secondsLeft < 1; }
    [[nodiscard]] bool counting() const { return m_ticker.isActive(); }
    [[nodiscard]] const std::optional<QDateTime> &expiresAt() const noexcept { return m_expiresAt; }

    // The join link exactly as the other device must receive it: the token is not re-encoded.
    [[nodiscard]] static QString linkFor(const QString &token);
    // "Действителен " + M:SS, minutes without a leading zero.
    [[nodiscard]] static QString formatCountdown(int seconds);
    // The sheet's message for a failed request; no failure value means a failure outside the
    // transport.
    [[nodiscard]] static QString messageFor(const std::optional<ApiFailure> &failure);

    // The option panel: mode "show" and a new token.
    Q_INVOKABLE void showCode();
    // The back arrow: the ticker stops; token and error stay.
    Q_INVOKABLE void back();
    // A new token ("Обновить", and on entering "show").
    Q_INVOKABLE void generateToken();
    // The sheet closed.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<> runGenerate(quint64 generation);
    void fail(const std::optional<ApiFailure> &failure);
    void startCountdown();
    void tick();
    [[nodiscard]] qint64 secondsUntilExpiry() const;

    DevicesContext m_context;
    QTimer m_ticker;
    QString m_mode = QStringLiteral("choose");
    bool m_loading = true;
    QString m_error;
    QString m_token;
    std::optional<QDateTime> m_expiresAt;
    int m_secondsLeft = 0;
    // Answers to an earlier request are dropped by this count.
    quint64 m_generation = 0;
};

} // namespace velmoran
