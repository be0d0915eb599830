#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class MethodChannel;

// Whether the application runs on a remote-driven TV; false until detection says otherwise.
class TvMode final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Tv)
    QML_SINGLETON
    Q_PROPERTY(bool isTv READ isTv NOTIFY isTvChanged)

public:
    // No default argument: Qt 6.4 builds a default-constructible singleton itself instead of
    // asking create(), and QML would read a flag that detection never sets.
    explicit TvMode(QObject *parent);

    [[nodiscard]] static TvMode *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] bool isTv() const noexcept { return m_isTv; }
    void setTv(bool isTv);

    // Asks the host; no answer, a non-flag answer or any failure means "not a TV". A desktop
    // window has no orientations to restrict, so only the flag is recorded.
    [[nodiscard]] QCoro::Task<bool> detectTvAndSetOrientation(MethodChannel &channel);

Q_SIGNALS:
    void isTvChanged();

private:
    bool m_isTv = false;
};

} // namespace velmoran
