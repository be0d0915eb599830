/*
 * Holds the automatic-server flag for QML and loads it from the stored preferences.
 */
#include "core/services/auto_mode_provider.h"

#include "app_container.h"
#include "core/storage/preferences.h"

#include <QJSEngine>

namespace velmoran {

AutoModeProvider::AutoModeProvider(PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences) {}

// Hands QML the container's instance and keeps it in C++ ownership, so the QML engine never
// deletes it.
AutoModeProvider *AutoModeProvider::create(QQmlEngine *, QJSEngine *) {
    AutoModeProvider *provider = &AppContainer::instance().autoMode();
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}

void AutoModeProvider::setEnabled(bool enabled) {
    // Notifies only on a real change.
    if (m_enabled != enabled) {
        m_enabled = enabled;
        Q_EMIT enabledChanged();
    }
}

void AutoModeProvider::initAutoMode() {
    setEnabled(Preferences(m_preferences).autoMode());
}

} // namespace velmoran
