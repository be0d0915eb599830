#include "backend_fixture.h"

#include "app_container.h"
#include "core/api/api_client.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/url_opener.h"
#include "core/services/auth_notifier.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/storage_service.h"
#include "core/utils/deployment.h"
#include "core/utils/device_identity.h"

#include "await_task.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

using namespace velmoran;

namespace {

class RecordingUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override {
        opened.append(url.toString());
        return true;
    }
    QStringList opened;
};

// What the screen tests ask of the world outside the app: the stand-in backend's outbox, other
// devices of an account, and the app's own session.
class BackendBridge final : public QObject {
    Q_OBJECT

public:
    BackendBridge(tests::BackendProcess &backend, RecordingUrlOpener &opener)
        : m_backend(backend), m_opener(opener) {}

    Q_INVOKABLE QString outboxCode(const QString &email) const { return m_backend.outboxCode(email); }

    // Signs the account in from new installations until the device limit refuses one;
    // returns how many slots were filled.
    Q_INVOKABLE int fillDevices(const QString &email) {
        for (int filled = 0; filled < 20; ++filled) {
            if (m_backend.signInWithCode(email, DeviceIdentity::newIdentifier()).status != 200) {
                return filled;
            }
        }
        return -1;
    }

    // Another, signed-in device of the account confirms a shown QR code.
    Q_INVOKABLE QString confirmQr(const QString &email, const QString &qrToken) {
        const QString token = m_backend.tokenFor(email, DeviceIdentity::newIdentifier());
        const auto answer = m_backend.post("/api/qr/confirm", {{QStringLiteral("token"), qrToken}}, token);
        return answer.status == 200 ? QString() : answer.error();
    }

    // A device that is not signed in asks for a QR code; gives its token.
    Q_INVOKABLE QString createQrSession(const QString &deviceName) {
        const auto answer = m_backend.post(
            "/api/qr/create", {}, {}, tests::deviceHeaders(DeviceIdentity::newIdentifier(), deviceName));
        return answer.dataObject().value(QStringLiteral("token")).toString();
    }

    // Signs this app in as the account, the way a restart with a stored token does.
    Q_INVOKABLE bool signInApp(const QString &email) {
        AppContainer &app = AppContainer::instance();
        const QString deviceId = testing::awaitTask(app.storage().getDeviceId()).value();
        const QString token = m_backend.tokenFor(email, deviceId);
        if (token.isEmpty() || !testing::awaitTask(app.storage().saveToken(token)).ok()) {
            return false;
        }
        return testing::awaitTask(app.auth().tryAutoLogin());
    }

    Q_INVOKABLE void signOutApp() {
        QCoro::waitFor(AppContainer::instance().auth().logout());
    }

    Q_INVOKABLE QStringList openedUrls() const { return m_opener.opened; }

private:
    tests::BackendProcess &m_backend;
    RecordingUrlOpener &m_opener;
};

class ScreensSetup final : public QObject {
    Q_OBJECT

public:
    ScreensSetup() {
        if (!m_backend.start()) {
            qFatal("the stand-in backend did not start");
        }
        Deployment deployment = Deployment::current();
        deployment.backendUrl = m_backend.baseUrl();
        deployment.termsUrl = m_backend.baseUrl() + QStringLiteral("/terms");
        deployment.privacyUrl = m_backend.baseUrl() + QStringLiteral("/privacy");
        Deployment::setCurrent(deployment);
        Timings timings;
        timings.resendTick = std::chrono::milliseconds(20);
        timings.qrPollInterval = std::chrono::milliseconds(100);
        timings.sessionHeartbeat = std::chrono::milliseconds(60000);
        m_container.setTimings(timings);
        m_container.setPreferencesStore(std::make_unique<MemoryPreferencesStore>());
        m_registry.addUnowned<UrlOpener>(QString::fromLatin1(UrlOpener::pluginName), m_opener);
        m_container.auth().setLoading();
    }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), &m_bridge);
    }

private:
    tests::BackendProcess m_backend;
    AppContainer m_container;
    PluginRegistry m_registry;
    RecordingUrlOpener m_opener;
    BackendBridge m_bridge{m_backend, m_opener};
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(velmoran_auth_screens, ScreensSetup)
#include "test_auth_screens.moc"
