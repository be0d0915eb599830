/*
 * Backs the settings screen: getters read the session from the auth notifier, the kill switch from
 * its provider and the exclusions from the owned editor, while invokable actions change them and
 * report through the message signal. Network actions run as detached coroutines that first copy
 * the context and check a QPointer before touching members, so a controller destroyed mid-request
 * is not written to. Syncing and promo application each block a second start with a busy flag that
 * the coroutine clears when it finishes. Every exclusion edit goes through one helper that emits
 * the change and the reconnect reminder.
 */
#include "settings_controller.h"

#include "kill_switch_provider.h"
#include "plans_provider.h"
#include "settings_presets.h"

#include "core/api/api_client.h"
#include "core/services/auth_notifier.h"
#include "core/storage/preferences.h"
#include "features/auth/failure_text.h"

#include <QPointer>
#include <QUrl>

#include <array>

namespace velmoran {

SettingsController::SettingsController(QObject *parent)
    : SettingsController(SettingsContext::fromContainer(), parent) {}

// m_editor binds to the preferences through the already moved-in m_context, which works because
// m_context is declared before m_editor; the preferences pointer must be set.
SettingsController::SettingsController(SettingsContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_editor(*m_context.preferences) {
    // Each auth state change re-notifies all six session properties at once.
    connect(m_context.auth, &AuthNotifier::stateChanged, this, &SettingsController::sessionChanged);
    connect(m_context.killSwitch, &KillSwitchProvider::changed, this,
            &SettingsController::killSwitchChanged);
}

SettingsController::~SettingsController() = default;

bool SettingsController::subscriptionActive() const {
    const auto &subscription = m_context.auth->state().subscription();
    return subscription && subscription->isActive();
}

QString SettingsController::subscriptionTitle() const {
    const auto &subscription = m_context.auth->state().subscription();
    // An empty plan name falls back to the same text as a missing subscription.
    if (!subscription || subscription->planName().isEmpty()) {
        return QStringLiteral("Нет подписки");
    }
    return subscription->planName();
}

QString SettingsController::subscriptionSubtitle() const {
    // This also covers having no subscription at all, which shows the expiry text; with 12 days
    // left the result is "Активна · ещё 12 дн.".
    if (!subscriptionActive()) {
        return QStringLiteral("Истекла — нажмите для продления");
    }
    return QStringLiteral("Активна · ещё ") +
           QString::number(m_context.auth->state().subscription()->daysLeft()) +
           QStringLiteral(" дн.");
}

QString SettingsController::email() const {
    const auto &user = m_context.auth->state().user();
    return user ? user->displayEmail() : QString();
}

bool SettingsController::hasTelegramId() const {
    const auto &user = m_context.auth->state().user();
    return user && user->telegramId().has_value();
}

QString SettingsController::telegramId() const {
    const auto &user = m_context.auth->state().user();
    return user ? user->telegramId().value_or(QString()) : QString();
}

bool SettingsController::killSwitch() const {
    return m_context.killSwitch->value();
}

// Rebuilt from the presets on each read; a service's domains are joined into one display string,
// so two domains give "a.com, b.com".
QVariantList SettingsController::catalogue() {
    QVariantList groups;
    for (const SettingsPresetGroup &group : SettingsPresets::groups()) {
        QVariantList services;
        for (const SettingsServiceItem &service : group.services) {
            services.append(QVariantMap{{QStringLiteral("id"), service.id},
                                        {QStringLiteral("label"), service.label},
                                        {QStringLiteral("domains"), service.domains.join(QStringLiteral(", "))}});
        }
        groups.append(QVariantMap{{QStringLiteral("id"), group.id},
                                  {QStringLiteral("label"), group.label},
                                  {QStringLiteral("icon"), group.icon},
                                  {QStringLiteral("count"), int(group.services.size())},
                                  {QStringLiteral("services"), services}});
    }
    return groups;
}

QVariantList SettingsController::myEntries() const {
    QVariantList rows;
    for (const SettingsMyEntry &entry : m_editor.myEntries()) {
        // For an app the detail is its package name; for a site it is the domain.
        rows.append(QVariantMap{
            {QStringLiteral("name"), entry.name()},
            {QStringLiteral("detail"),
             entry.isApp() ? entry.packageName().value_or(QString()) : entry.domain()},
            {QStringLiteral("isApp"), entry.isApp()},
        });
    }
    return rows;
}

QString SettingsController::myListSubtitle() const {
    return ExclusionsEditor::myListSubtitle(m_editor.myEntries());
}

QString SettingsController::syncFailureMessage(const QString &failureText) {
    // The match is a substring test on the lower-cased text, so "Socket closed" or "NullPointer"
    // both give the network message, and any other text gives the generic one.
    static const std::array words{QStringLiteral("connection"), QStringLiteral("network"),
                                  QStringLiteral("socket"), QStringLiteral("timeout"),
                                  QStringLiteral("null")};
    const QString lower = failureText.toLower();
    for (const QString &word : words) {
        if (lower.contains(word)) {
            return QStringLiteral("Проверьте подключение к сети и повторите");
        }
    }
    return QStringLiteral("Ошибка обновления подписки");
}

QString SettingsController::promoFailureMessage(const ApiFailure &failure) {
    const QString text = FailureText::errorCode(failure);
    // An empty error code falls back to the bare word for an error.
    return text.isEmpty() ? QStringLiteral("Ошибка") : text;
}

void SettingsController::open() {
    // Seeds the run-wide provider from the stored preference on every open, then reloads the
    // exclusions and emits once so bindings re-read them; the plan request only starts on the
    // first open.
    m_context.killSwitch->set(Preferences(*m_context.preferences).killSwitch());
    m_editor.load();
    Q_EMIT exclusionsChanged();
    m_context.plans->ensureLoaded();
}

void SettingsController::refreshProfile() {
    auto refreshing = m_context.auth->refreshProfile();
    Q_UNUSED(refreshing); // failures are absorbed by the session
}

void SettingsController::syncBotSubscription() {
    // A second tap while a sync runs is ignored; m_syncing is cleared only at the end of runSync.
    if (m_syncing) {
        return;
    }
    m_syncing = true;
    Q_EMIT busyChanged();
    auto running = runSync();
    Q_UNUSED(running);
}

QCoro::Task<> SettingsController::runSync() {
    QPointer<SettingsController> self(this);
    // The copy keeps the pointers and functions usable after the controller goes away; members are
    // touched only after self is checked.
    const SettingsContext context = m_context;
    auto syncing = context.api->syncBotSubscription();
    const ApiDone synced = co_await syncing;
    // The profile is re-read only after a successful sync, and both awaits finish before any
    // result is shown.
    if (synced.ok()) {
        auto refreshing = context.auth->refreshProfile();
        co_await refreshing;
    }
    // The controller was destroyed meanwhile, so no message is shown and the busy flag goes with
    // the object.
    if (!self) {
        co_return;
    }
    if (synced.ok()) {
        Q_EMIT message(QStringLiteral("Подписка обновлена"), false, messageMs, true);
    } else {
        Q_EMIT message(syncFailureMessage(FailureText::describe(synced.failure())), true, messageMs, true);
    }
    m_syncing = false;
    Q_EMIT busyChanged();
}

void SettingsController::applyPromo(const QString &text) {
    const QString code = text.trimmed();
    if (code.isEmpty() || m_promoLoading) {
        return;
    }
    m_promoLoading = true;
    m_promoError.clear();
    m_promoSuccess.clear();
    Q_EMIT busyChanged();
    Q_EMIT promoChanged();
    auto running = runPromo(code);
    Q_UNUSED(running);
}

QCoro::Task<> SettingsController::runPromo(QString code) {
    QPointer<SettingsController> self(this);
    const SettingsContext context = m_context;
    auto applying = context.api->applyPromoCode(code);
    const ApiResult<QVariantMap> answer = co_await applying;
    // Even a successful answer fails here unless daysAdded holds an Int or a LongLong; any other
    // type, or a missing key, shows the generic error.
    const QVariant days = answer.ok() ? answer.value().value(QStringLiteral("daysAdded")) : QVariant();
    const bool integral = days.typeId() == QMetaType::LongLong || days.typeId() == QMetaType::Int;
    if (!integral) {
        if (self) {
            // A request failure is mapped through its error code, while a success without a usable
            // count shows the generic word.
            m_promoError = answer.ok() ? QStringLiteral("Ошибка") : promoFailureMessage(answer.failure());
            m_promoLoading = false;
            Q_EMIT promoChanged();
            Q_EMIT busyChanged();
        }
        co_return;
    }
    // A count of 7 gives "+7 дней добавлено к подписке!"; promoAccepted fires before promoChanged,
    // so the field is emptied before the texts are re-read.
    if (self) {
        m_promoSuccess = QStringLiteral("+") + QString::number(days.toLongLong()) +
                         QStringLiteral(" дней добавлено к подписке!");
        m_promoLoading = false;
        Q_EMIT promoAccepted();
        Q_EMIT promoChanged();
        Q_EMIT busyChanged();
    }
    // The profile re-read runs even when the controller is gone, because it uses the copied
    // context.
    auto refreshing = context.auth->refreshProfile();
    co_await refreshing;
}

void SettingsController::setKillSwitch(bool on) {
    // Storage is written before the provider, so the lasting copy is updated before the screen
    // hears of the change.
    Preferences(*m_context.preferences).setKillSwitch(on);
    m_context.killSwitch->set(on);
}

bool SettingsController::isGroupFullyEnabled(const QString &groupId) const {
    return m_editor.isGroupFullyEnabled(groupId);
}

// Every successful exclusions edit emits the change and shows the reconnect reminder, which
// replaces whatever the bar is showing.
void SettingsController::exclusionsEdited() {
    Q_EMIT exclusionsChanged();
    Q_EMIT message(reconnectText, false, messageMs, true);
}

void SettingsController::toggleService(const QString &id, bool on) {
    m_editor.toggleService(id, on);
    exclusionsEdited();
}

void SettingsController::toggleGroup(const QString &groupId, bool on) {
    m_editor.toggleGroup(groupId, on);
    exclusionsEdited();
}

void SettingsController::setMyListEnabled(bool on) {
    m_editor.setMyListEnabled(on);
    exclusionsEdited();
}

bool SettingsController::addSite(const QString &domain, const QString &name) {
    // A domain that is empty after normalising adds nothing and sends no message.
    if (!m_editor.addSite(domain, name)) {
        return false;
    }
    exclusionsEdited();
    return true;
}

void SettingsController::addApp(const QString &name, const QString &packageName) {
    // A duplicate package is ignored without a message.
    if (m_editor.addApp(name, packageName)) {
        exclusionsEdited();
    }
}

void SettingsController::removeMyEntry(int index) {
    if (m_editor.removeEntry(index)) {
        exclusionsEdited();
    }
}

void SettingsController::copyEmail() {
    const QString address = email();
    // Without an email nothing is copied and no message appears.
    if (address.isEmpty()) {
        return;
    }
    m_context.copyText(address);
    Q_EMIT message(QStringLiteral("Email скопирован"), false, copyMessageMs, false);
}

void SettingsController::copyTelegramId() {
    if (!hasTelegramId()) {
        return;
    }
    m_context.copyText(telegramId());
    Q_EMIT message(QStringLiteral("Telegram ID скопирован"), false, copyMessageMs, false);
}

void SettingsController::bindTelegram() {
    auto running = runBindTelegram();
    Q_UNUSED(running);
}

QCoro::Task<> SettingsController::runBindTelegram() {
    QPointer<SettingsController> self(this);
    const SettingsContext context = m_context;
    auto asking = context.api->getTelegramBindToken();
    const ApiResult<QString> token = co_await asking;
    // A failed token request shows the described failure for four seconds; otherwise the address
    // built from the token is handed to openUrl.
    if (!token.ok()) {
        if (self) {
            Q_EMIT message(QStringLiteral("Ошибка: ") + FailureText::describe(token.failure()), true,
                           browserMessageMs, false);
        }
        co_return;
    }
    const bool opened = context.openUrl(QUrl(context.telegram.address(token.value(), true)));
    // A browser that did not take the address is reported only while the controller still exists.
    if (!opened && self) {
        Q_EMIT message(QStringLiteral("Не удалось открыть браузер"), true, browserMessageMs, false);
    }
}

void SettingsController::signOut() {
    auto running = runSignOut();
    Q_UNUSED(running);
}

QCoro::Task<> SettingsController::runSignOut() {
    QPointer<SettingsController> self(this);
    const SettingsContext context = m_context;
    // A context without this function skips the tunnel stop; when it is set, the stop is started
    // and logout can run before it finishes.
    if (context.disconnectVpn) {
        auto stopping = context.disconnectVpn();
        Q_UNUSED(stopping); // not waited for
    }
    auto leaving = context.auth->logout();
    co_await leaving;
    // signedOut is emitted only while the screen's controller still exists.
    if (self) {
        Q_EMIT signedOut();
    }
}

void SettingsController::openPage(const QString &address) const {
    const bool opened = m_context.openUrl(QUrl(address));
    Q_UNUSED(opened); // a page that does not open is not reported
}

void SettingsController::openAccountPage() {
    openPage(m_context.accountUrl);
}

void SettingsController::openPrivacyPolicy() {
    openPage(m_context.privacyUrl);
}

void SettingsController::openTerms() {
    openPage(m_context.termsUrl);
}

} // namespace velmoran
