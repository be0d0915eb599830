#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class PreferencesStore;

// Whether the client picks the server itself (`autoModeProvider`): true until start-up reads
// the stored choice.
class AutoModeProvider final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AutoMode)
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit AutoModeProvider(PreferencesStore &preferences, QObject *parent = nullptr);

    [[nodiscard]] static AutoModeProvider *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool enabled() const noexcept { return m_enabled; }
    // Sets the holder's value only; storing the choice is the caller's.
    void setEnabled(bool enabled);

    // Takes the stored choice; absent means automatic.
    void initAutoMode();

Q_SIGNALS:
    void enabledChanged();

private:
    PreferencesStore &m_preferences;
    bool m_enabled = true;
};

} // namespace velmoran
