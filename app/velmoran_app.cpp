#include "velmoran_app.h"

#include "app_container.h"
#include "core/platform/method_channel.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QTimer>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcApp, "velmoran.app")
}

VelmoranApp::VelmoranApp(MethodChannel &vpnChannel, QObject *parent)
    : QObject(parent), m_vpnChannel(vpnChannel), m_theme(buildTheme()) {}

VelmoranApp *VelmoranApp::create(QQmlEngine *, QJSEngine *) {
    VelmoranApp *root = &AppContainer::instance().root();
    QJSEngine::setObjectOwnership(root, QJSEngine::CppOwnership);
    return root;
}

void VelmoranApp::setTunnelAdopter(std::function<void()> adopter) {
    m_adoptTunnel = std::move(adopter);
}

void VelmoranApp::start() {
    if (m_startRequested) {
        return;
    }
    m_startRequested = true;
    // The sign-in step runs after the current synchronous work, before the next frame's.
    QTimer::singleShot(0, this, [this] { runStartup(); });
}

QCoro::Task<> VelmoranApp::runStartup() {
    co_await syncVpnStatus();
    m_started = true;
    Q_EMIT startedChanged();
}

QCoro::Task<> VelmoranApp::syncVpnStatus() {
    const MethodResult status = co_await m_vpnChannel.invokeMethod(QStringLiteral("status"));
    if (!status.isSuccess()) {
        qCDebug(lcApp) << "tunnel status unavailable:" << status.code() << status.message();
        co_return;
    }
    if (status.value().typeId() == QMetaType::QString &&
        status.value().toString() == QStringLiteral("connected") && m_adoptTunnel) {
        m_adoptTunnel();
    }
}

} // namespace velmoran
