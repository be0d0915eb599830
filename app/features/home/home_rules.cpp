/*
 * Answers the home screen's questions: header texts from a plan name and an end date, and whether
 * a one-time dialog should show now. takeWelcome and takeSubscriptionWarning read and set flags
 * through a Preferences wrapper over the shared store. Each flag is set in the same call that
 * returns a positive answer.
 */
#include "home_rules.h"

#include "app_container.h"
#include "core/models/subscription.h"
#include "core/storage/preferences.h"

#include <QJSEngine>

namespace velmoran {
namespace {

std::optional<Subscription> activeSubscription(const QVariant &value) {
    // Only a QVariant holding exactly a Subscription counts, and an inactive one is treated as
    // none.
    if (!value.canConvert<Subscription>() || value.metaType() != QMetaType::fromType<Subscription>()) {
        return std::nullopt;
    }
    const auto subscription = value.value<Subscription>();
    return subscription.isActive() ? std::optional(subscription) : std::nullopt;
}

} // namespace

HomeRules::HomeRules(PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences) {}

HomeRules *HomeRules::create(QQmlEngine *, QJSEngine *) {
    auto *rules = new HomeRules(AppContainer::instance().preferencesStore());
    return rules; // owned by the engine
}

QString HomeRules::shortPlanName(const QString &planName) {
    if (planName.isEmpty()) {
        return QStringLiteral("Velmoran");
    }
    const qsizetype space = planName.indexOf(QLatin1Char(' '));
    // For example, Pro Annual gives Pro, and a name without a space comes back whole.
    return space < 0 ? planName : planName.left(space);
}

QString HomeRules::formatEndDate(const QDateTime &endDate) {
    return endDate.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

bool HomeRules::takeWelcome(const QVariant &subscription) {
    Preferences preferences(m_preferences);
    if (preferences.freeTrialDialogShown()) {
        return false;
    }
    const auto active = activeSubscription(subscription);
    if (!active || active->planName() != QStringLiteral("Free Trial")) {
        return false; // the flag stays unset: the check runs again next time
    }
    preferences.setFreeTrialDialogShown(true);
    return true;
}

int HomeRules::takeSubscriptionWarning(const QVariant &subscription) {
    const auto active = activeSubscription(subscription);
    // Each of the two days has its own flag. At 2 days left the flag for 2 is set and 2 is
    // returned; a day later the flag for 1 still allows that warning.
    if (!active || (active->daysLeft() != 2 && active->daysLeft() != 1)) {
        return 0;
    }
    const int days = int(active->daysLeft());
    Preferences preferences(m_preferences);
    if (preferences.subWarningShown(days)) {
        return 0;
    }
    preferences.setSubWarningShown(days, true);
    return days;
}

} // namespace velmoran
