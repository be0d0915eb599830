#pragma once

#include "exclusions_editor.h"
#include "settings_context.h"

#include "core/api/api_failure.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <memory>

namespace velmoran {

// The settings screen: subscription and its re-read, the promo code, the kill switch, the
// exclusions editor, the account rows, Telegram binding and sign-out. State the screen shows is
// exposed as properties; messages for the message bar come out of `message`.
// Not final: QML creates it through a derived wrapper.
class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool subscriptionActive READ subscriptionActive NOTIFY sessionChanged)
    Q_PROPERTY(QString subscriptionTitle READ subscriptionTitle NOTIFY sessionChanged)
    Q_PROPERTY(QString subscriptionSubtitle READ subscriptionSubtitle NOTIFY sessionChanged)
    Q_PROPERTY(QString email READ email NOTIFY sessionChanged)
    Q_PROPERTY(bool hasTelegramId READ hasTelegramId NOTIFY sessionChanged)
    Q_PROPERTY(QString telegramId READ telegramId NOTIFY sessionChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY busyChanged)
    Q_PROPERTY(bool promoLoading READ promoLoading NOTIFY busyChanged)
    Q_PROPERTY(QString promoError READ promoError NOTIFY promoChanged)
    Q_PROPERTY(QString promoSuccess READ promoSuccess NOTIFY promoChanged)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY killSwitchChanged)
    // Groups as maps: id, label, icon, count, services (maps: id, label, domains).
    Q_PROPERTY(QVariantList catalogue READ catalogue CONSTANT)
    Q_PROPERTY(QStringList enabledServices READ enabledServices NOTIFY exclusionsChanged)
    Q_PROPERTY(bool myListEnabled READ myListEnabled NOTIFY exclusionsChanged)
    // Entries as maps: name, detail (package or domain), isApp.
    Q_PROPERTY(QVariantList myEntries READ myEntries NOTIFY exclusionsChanged)
    Q_PROPERTY(QString myListSubtitle READ myListSubtitle NOTIFY exclusionsChanged)
    Q_PROPERTY(QString exclusionsSummary READ exclusionsSummary NOTIFY exclusionsChanged)
    Q_PROPERTY(QStringList appPackageNames READ appPackageNames NOTIFY exclusionsChanged)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    static constexpr int messageMs = 3000;
    static constexpr int copyMessageMs = 2000;
    static constexpr int browserMessageMs = 4000;
    static inline const QString reconnectText =
        QStringLiteral("Переподключитесь к VPN чтобы изменения вступили в силу");

    explicit SettingsController(QObject *parent = nullptr);
    explicit SettingsController(SettingsContext context, QObject *parent = nullptr);
    ~SettingsController() override;

    [[nodiscard]] bool subscriptionActive() const;
    [[nodiscard]] QString subscriptionTitle() const;
    [[nodiscard]] QString subscriptionSubtitle() const;
    [[nodiscard]] QString email() const;
    [[nodiscard]] bool hasTelegramId() const;
    [[nodiscard]] QString telegramId() const;
    [[nodiscard]] bool syncing() const noexcept { return m_syncing; }
    [[nodiscard]] bool promoLoading() const noexcept { return m_promoLoading; }
    [[nodiscard]] const QString &promoError() const noexcept { return m_promoError; }
    [[nodiscard]] const QString &promoSuccess() const noexcept { return m_promoSuccess; }
    [[nodiscard]] bool killSwitch() const;
    [[nodiscard]] static QVariantList catalogue();
    [[nodiscard]] const QStringList &enabledServices() const { return m_editor.enabledServices(); }
    [[nodiscard]] bool myListEnabled() const { return m_editor.myListEnabled(); }
    [[nodiscard]] QVariantList myEntries() const;
    [[nodiscard]] QString myListSubtitle() const;
    [[nodiscard]] QString exclusionsSummary() const { return m_editor.summary(); }
    [[nodiscard]] QStringList appPackageNames() const { return m_editor.appPackageNames(); }
    [[nodiscard]] static QString version() { return QStringLiteral("1.2.0"); }
    [[nodiscard]] const ExclusionsEditor &editor() const noexcept { return m_editor; }

    // The message after a failed re-read: the network one when the failure's text names a
    // connection, network, socket, time-out or null problem.
    [[nodiscard]] static QString syncFailureMessage(const QString &failureText);
    // The red line under the promo field for a failed request.
    [[nodiscard]] static QString promoFailureMessage(const ApiFailure &failure);

    // The screen opened: preferences into the screen, the plan list asked for.
    Q_INVOKABLE void open();
    // After the first frame and on every return to the foreground; not waited for.
    Q_INVOKABLE void refreshProfile();
    Q_INVOKABLE void syncBotSubscription();
    Q_INVOKABLE void applyPromo(const QString &text);
    Q_INVOKABLE void setKillSwitch(bool on);
    Q_INVOKABLE bool isGroupFullyEnabled(const QString &groupId) const;
    Q_INVOKABLE void toggleService(const QString &id, bool on);
    Q_INVOKABLE void toggleGroup(const QString &groupId, bool on);
    Q_INVOKABLE void setMyListEnabled(bool on);
    // False when nothing was added: the add-site dialog then stays open.
    Q_INVOKABLE bool addSite(const QString &domain, const QString &name);
    Q_INVOKABLE void addApp(const QString &name, const QString &packageName);
    Q_INVOKABLE void removeMyEntry(int index);
    Q_INVOKABLE void copyEmail();
    Q_INVOKABLE void copyTelegramId();
    Q_INVOKABLE void bindTelegram();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void openAccountPage();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTerms();

Q_SIGNALS:
    void sessionChanged();
    void busyChanged();
    void promoChanged();
    void killSwitchChanged();
    void exclusionsChanged();
    // For the message bar: `replace` drops what is on screen, otherwise the text waits its turn.
    void message(const QString &text, bool isError, int durationMs, bool replace);
    // A promo code was accepted: the field is emptied.
    void promoAccepted();
    // Signed out while the screen was shown: the screen goes to the sign-in.
    void signedOut();

private:
    [[nodiscard]] QCoro::Task<> runSync();
    [[nodiscard]] QCoro::Task<> runPromo(QString code);
    [[nodiscard]] QCoro::Task<> runBindTelegram();
    [[nodiscard]] QCoro::Task<> runSignOut();
    void exclusionsEdited();
    void openPage(const QString &address) const;

    SettingsContext m_context;
    ExclusionsEditor m_editor;
    bool m_syncing = false;
    bool m_promoLoading = false;
    QString m_promoError;
    QString m_promoSuccess;
};

} // namespace velmoran
