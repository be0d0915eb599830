#pragma once

#include "features/devices/devices_context.h"

#include "core/models/device.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

class Subscription;

// The devices screen: the account's device list from `devicesProvider`, the limit line, whether
// another device may be added, removal (signing out when the removed device is this one) and the
// periodic refresh while the screen is shown.
// Not final: QML creates it through a derived wrapper.
class DevicesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "failed" or "list".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    // Rows for the cards: maps with "id", "name", "platform", "deviceId", "icon" and "lastSeen"
    // (the text shown after "Последний вход: ").
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int limit READ limit NOTIFY changed)
    Q_PROPERTY(QString limitText READ limitText NOTIFY changed)
    Q_PROPERTY(bool limitUrgent READ limitUrgent NOTIFY changed)
    Q_PROPERTY(bool canShare READ canShare NOTIFY changed)
    Q_PROPERTY(bool removing READ removing NOTIFY changed)

public:
    static constexpr int defaultLimit = 5;

    explicit DevicesController(QObject *parent = nullptr);
    explicit DevicesController(DevicesContext context, QObject *parent = nullptr);

    [[nodiscard]] QString phase() const;
    [[nodiscard]] const QVariantList &devices() const noexcept { return m_rows; }
    [[nodiscard]] int count() const;
    [[nodiscard]] int limit() const;
    [[nodiscard]] QString limitText() const { return limitLine(limit(), count()); }
    [[nodiscard]] bool limitUrgent() const { return isLimitUrgent(limit(), count()); }
    [[nodiscard]] bool canShare() const;
    [[nodiscard]] bool removing() const noexcept { return m_removals > 0; }
    [[nodiscard]] bool refreshTimerRunning() const { return m_refresh.isActive(); }

    // When a device was last seen, as the card says it.
    [[nodiscard]] static QString formatDate(const QDateTime &lastSeen, const QDateTime &now);
    [[nodiscard]] static QString limitLine(int limit, int count);
    // Red from the moment one free place is left.
    [[nodiscard]] static bool isLimitUrgent(int limit, int count);
    // "iphone", "windows" or "android"; exact, case-sensitive.
    [[nodiscard]] static QString platformIcon(const QString &platform);
    [[nodiscard]] static int limitOf(const std::optional<Subscription> &subscription);

    // The screen opened: fetch the list if there is none and start the periodic refresh.
    Q_INVOKABLE void open();
    // The app-bar button and "Повторить".
    Q_INVOKABLE void refresh();
    // After the user confirmed: remove the device; sign out when it is this one.
    Q_INVOKABLE void removeDevice(const QString &id, const QString &deviceId);

Q_SIGNALS:
    void changed();
    // This device was removed and the session ended.
    void signedOut();

private:
    [[nodiscard]] QCoro::Task<> runRemove(QString id, QString deviceId);
    void rebuildRows();

    DevicesContext m_context;
    QTimer m_refresh;
    QVariantList m_rows;
    int m_removals = 0; // removals on their way
};

} // namespace velmoran
