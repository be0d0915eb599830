/*
 * Holds the TV flag that QML reads as a singleton, and sets it from the host's answer to an "isTv"
 * call over the method channel.
 */
#include "core/utils/tv_mode.h"

#include "app_container.h"
#include "core/platform/method_channel.h"

#include <QJSEngine>

namespace velmoran {

TvMode::TvMode(QObject *parent) : QObject(parent) {}

TvMode *TvMode::create(QQmlEngine *, QJSEngine *) {
    // QML gets the container's own instance rather than a new one, so the flag set by detection is
    // the one QML sees.
    TvMode *mode = &AppContainer::instance().tvMode();
    // CppOwnership stops the JavaScript engine from deleting an object the container owns.
    QJSEngine::setObjectOwnership(mode, QJSEngine::CppOwnership);
    return mode;
}

void TvMode::setTv(bool isTv) {
    if (m_isTv != isTv) {
        m_isTv = isTv;
        Q_EMIT isTvChanged();
    }
}

QCoro::Task<bool> TvMode::detectTvAndSetOrientation(MethodChannel &channel) {
    const QString method = QStringLiteral("isTv");
    auto call = channel.invokeMethod(method);
    const MethodResult answer = co_await call;
    // Only a successful answer holding a real bool true counts: a string or a number 1 gives
    // false.
    const bool isTv = answer.isSuccess() && answer.value().typeId() == QMetaType::Bool &&
                      answer.value().toBool();
    setTv(isTv);
    co_return isTv;
}

} // namespace velmoran
