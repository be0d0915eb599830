#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class PreferencesStore;

// The home screen's small decisions: header texts, and the one-time dialogs guarded by flags
// that are set before the dialog shows.
class HomeRules final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit HomeRules(PreferencesStore &preferences, QObject *parent = nullptr);

    [[nodiscard]] static HomeRules *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The plan name up to its first space; "Velmoran" without a plan.
    Q_INVOKABLE [[nodiscard]] static QString shortPlanName(const QString &planName);
    // "DD.MM.YYYY" in local time.
    Q_INVOKABLE [[nodiscard]] static QString formatEndDate(const QDateTime &endDate);

    // True when the free-trial welcome is to be shown now; the flag is then already set.
    Q_INVOKABLE bool takeWelcome(const QVariant &subscription);
    // 2 or 1 when that day's warning is to be shown now (its flag then set), else 0.
    Q_INVOKABLE int takeSubscriptionWarning(const QVariant &subscription);

private:
    PreferencesStore &m_preferences;
};

} // namespace velmoran
