#include "velmoran_app.h"

#include "app_container.h"
#include "core/platform/method_channel.h"
#include "core/services/auto_mode_provider.h"
#include "core/services/deep_link_service.h"
#include "core/utils/time_limit.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QTimer>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcApp, "velmoran.app")
}

VelmoranApp::VelmoranApp(AppContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_theme(buildTheme()) {}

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
    // First, so that the link that started the application is not missed.
    m_container.deepLinks().init();
    // Neither is awaited: the sign-in step below does not depend on them.
    m_container.tvMode().detectTvAndSetOrientation(m_container.vpnChannel());
    m_container.autoMode().initAutoMode();
    // The sign-in step runs after the current synchronous work, before the next frame's.
    QTimer::singleShot(0, this, [this] { runStartup(); });
}

QCoro::Task<> VelmoranApp::runStartup() {
    // A slow restore is not cancelled: its late result still reaches the session state.
    AuthNotifier &auth = m_container.auth();
    auto attempt = awaitWithin(auth.tryAutoLogin(), m_container.timings().autoLoginLimit);
    const std::optional<bool> signedIn = co_await attempt;
    if (!signedIn) {
        auth.setLoading();
    }
    auto sync = syncVpnStatus();
    co_await sync;
    m_started = true;
    Q_EMIT startedChanged();
}

QCoro::Task<> VelmoranApp::syncVpnStatus() {
    auto call = m_container.vpnChannel().invokeMethod(QStringLiteral("status"));
    const MethodResult status = co_await call;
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
